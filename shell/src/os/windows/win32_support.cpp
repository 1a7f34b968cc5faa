/*
 * Gathers version facts for the support bundle and writes the bundle where the user will find it.
 * Both version lookups resolve their function at run time from a module already loaded in the
 * process, and fall back to a fixed text when the module, the function or the call fails. Saving
 * takes the first usable folder and reports the full path, or nothing on failure.
 */
#include "os/windows/win32_support.hpp"

#include <windows.h>
#include <shlobj.h>

#include "os/windows/win32_text.hpp"

namespace kalemo::win32 {
namespace {

// NOTE: GetVersionEx answers with the version the manifest claims support for; ntdll tells the truth.
std::string windows_version() {
    using RtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
    OSVERSIONINFOW info{};
    // The size must be set before the call, which uses it to tell which structure it was given.
    info.dwOSVersionInfoSize = sizeof info;
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const auto get = ntdll ? reinterpret_cast<RtlGetVersion>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                           : nullptr;
    if (!get || get(&info) != 0) return "Windows";
    return "Windows " + std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) + "." +
           std::to_string(info.dwBuildNumber);
}

// Through the loader the web view has already loaded by its full path.
std::string web_view_version() {
    using GetVersion = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);
    HMODULE loader = GetModuleHandleW(L"WebView2Loader.dll");
    const auto get = loader ? reinterpret_cast<GetVersion>(reinterpret_cast<void*>(
                                  GetProcAddress(loader, "GetAvailableCoreWebView2BrowserVersionString")))
                            : nullptr;
    LPWSTR version = nullptr;
    std::string text = "WebView2 bilinmiyor";
    // The null folder asks for the installed runtime rather than one at a given path.
    if (get && SUCCEEDED(get(nullptr, &version)) && version) {
        text = "WebView2 " + to_utf8(version).value_or("?");
    }
    // Reached on success and failure alike, since freeing null does nothing; `text` holds its own
    // copy by now.
    CoTaskMemFree(version);
    return text;
}

// Empty when the folder is unknown or its path is no existing directory, which sends the caller on
// to its next choice.
std::wstring known_folder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    std::wstring folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path))) folder = path;
    CoTaskMemFree(path);
    const DWORD attributes = folder.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(folder.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? folder : std::wstring();
}

}  // namespace

Json system_facts() { return Json{{"sistem", windows_version()}, {"calisma_ortami", web_view_version()}}; }

// Updates follow WinHTTP's automatic proxy, then the user's Internet settings (win32_http.cpp).
std::string proxy_mode() { return "sistem"; }

std::optional<std::string> save_for_user(const std::string& name, const std::string& bytes) {
    std::wstring folder = known_folder(FOLDERID_Downloads);
    if (folder.empty()) folder = known_folder(FOLDERID_Desktop);
    if (folder.empty()) folder = known_folder(FOLDERID_Profile);
    const auto file_name = to_utf16(name);
    if (folder.empty() || !file_name) return std::nullopt;
    const std::wstring path = folder + L"\\" + *file_name;
    // CREATE_NEW fails if the name is taken, so an earlier file is never overwritten and the
    // deletion below can only hit the file made here.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string_view rest = bytes;
    bool whole = true;
    // A write may take only part: of 10 bytes with 4 written, 6 remain for the next pass. Zero
    // written counts as failure, or the loop would never end.
    while (whole && !rest.empty()) {
        DWORD written = 0;
        whole = WriteFile(file, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr) && written > 0;
        if (whole) rest.remove_prefix(written);
    }
    // CloseHandle stands first so that it runs even after a failed write; the file was opened
    // without sharing and could not be deleted while open.
    whole = CloseHandle(file) && whole;
    if (!whole) {
        DeleteFileW(path.c_str());
        return std::nullopt;
    }
    return to_utf8(path);
}

}  // namespace kalemo::win32
