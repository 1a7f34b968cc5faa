/*
 * Turns numeric Win32 and WinHTTP error codes into an OsError holding the code and a readable
 * UTF-8 message. Both public functions go through format_message(), which looks in one module's
 * message table or in the system's.
 */
#include "os/windows/win32_error.hpp"

#include <string>

#include "os/windows/win32_text.hpp"

namespace kalemo::win32 {
namespace {

std::string format_message(DWORD code, HMODULE module) {
    wchar_t* buffer = nullptr;
    const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                        (module ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM);
    // With ALLOCATE_BUFFER the call writes a pointer to its own memory into `buffer`, hence the
    // cast and the LocalFree. On failure the length is 0 and the fallback text results.
    const DWORD length = FormatMessageW(flags, module, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text(buffer ? buffer : L"", length);
    LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.pop_back();
    auto utf8 = to_utf8(text);
    if (!utf8 || utf8->empty()) return "Unknown error";
    return *utf8;
}

}  // namespace

OsError os_error(DWORD code) {
    return {static_cast<int>(code), format_message(code, nullptr)};
}

OsError winhttp_error(DWORD code) {
    HMODULE winhttp = GetModuleHandleW(L"winhttp.dll");
    std::string text = winhttp ? format_message(code, winhttp) : "Unknown error";
    // The fallback text doubles as the "not found" signal, so its spelling must match
    // format_message().
    if (text == "Unknown error") text = format_message(code, nullptr);
    return {static_cast<int>(code), text};
}

}  // namespace kalemo::win32
