#pragma once
// The script injected into every document of the window before its own scripts: the page interface
// `window.kalemoShell` and the drag regions. One script for every platform; it finds the web view's
// message transport itself.
#include <string_view>

namespace kalemo {

std::string_view bridge_script();

}  // namespace kalemo
