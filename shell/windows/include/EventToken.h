// WebView2.h includes the Windows SDK's "EventToken.h"; mingw-w64 ships the same declarations under
// the lower-case name, which a case-sensitive build machine does not find by the SDK's spelling.
#pragma once
#include <eventtoken.h>
