#pragma once
// Win32 error codes as the core's OsError: the system's message for the code (FormatMessageW),
// which describe() then follows with " (os error N)".
#include <windows.h>

#include "core/os_error.hpp"

namespace kalemo::win32 {

OsError os_error(DWORD code);
inline OsError last_os_error() { return os_error(GetLastError()); }

// The same for the WinHTTP codes (12xxx), whose texts live in winhttp.dll rather than the system.
OsError winhttp_error(DWORD code);

}  // namespace kalemo::win32
