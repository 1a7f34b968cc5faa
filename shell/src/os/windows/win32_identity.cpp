#include "os/windows/win32_identity.hpp"

#include <vector>

namespace kalemo::win32 {
namespace {

std::optional<std::wstring> machine_record(const wchar_t* name) {
    wchar_t value[MAX_PATH * 2];
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\Kalemo", name, RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr,
                     value, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(value);
}

bool process_elevated() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = sizeof elevation;
    const bool elevated = GetTokenInformation(token, TokenElevation, &elevation, size, &size) && elevation.TokenIsElevated;
    CloseHandle(token);
    return elevated;
}

std::filesystem::path own_folder() {
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) return std::filesystem::path(std::wstring(path.data(), length)).parent_path();
        path.resize(path.size() * 2);
    }
}

}  // namespace

update::Installation installation(std::optional<std::filesystem::path> folder) {
    update::Installation found;
    found.elevated = process_elevated();
    const auto scope = machine_record(L"InstallScope");
    const auto directory = machine_record(L"InstallDir");
    if (!scope || *scope != L"machine" || !directory) return found;
    std::error_code ec;
    found.machine_wide = std::filesystem::equivalent(*directory, folder.value_or(own_folder()), ec);
    return found;
}

std::optional<std::string> packaged_installer_kind(HMODULE module) {
    HRSRC resource = FindResourceW(module, L"KALEMO_INSTALLER_KIND", MAKEINTRESOURCEW(10));  // RT_RCDATA
    if (!resource) return std::nullopt;
    HGLOBAL loaded = LoadResource(module, resource);
    const auto* bytes = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    if (!bytes) return std::nullopt;
    // A resource has a size but no promised terminator, so the length comes from SizeofResource.
    std::string kind(bytes, SizeofResource(module, resource));
    while (!kind.empty() && kind.back() == '\0') kind.pop_back();
    return kind;
}

}  // namespace kalemo::win32
