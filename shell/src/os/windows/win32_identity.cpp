/*
 * Reads the installer kind from a resource embedded in a module, giving no value when the record
 * is absent.
 */
#include "os/windows/win32_identity.hpp"

namespace kalemo::win32 {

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
