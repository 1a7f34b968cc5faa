#include "os/windows/win32_dpapi_keys.hpp"

#include <windows.h>
#include <dpapi.h>

#include <cstring>
#include <iostream>

#include "os/windows/win32_error.hpp"

namespace kalemo::win32 {

namespace {

// Ties the wrapped key to this use: another program's DPAPI blob does not unwrap as ours.
constexpr char purpose[] = "Kalemo not gunlugu";

DATA_BLOB blob_of(const void* data, std::size_t size) {
    return DATA_BLOB{static_cast<DWORD>(size), static_cast<BYTE*>(const_cast<void*>(data))};
}

}  // namespace

std::optional<std::string> DpapiKeys::keep(const JournalKey& key) {
    DATA_BLOB in = blob_of(key.data(), JournalKey::size);
    DATA_BLOB entropy = blob_of(purpose, sizeof purpose - 1);
    DATA_BLOB out{};
    if (!CryptProtectData(&in, L"Kalemo", &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        std::cerr << "Kalemo not gunlugu anahtari saklanamadi: " << describe(last_os_error()) << '\n';
        return {};
    }
    std::string wrapped(reinterpret_cast<const char*>(out.pbData), out.cbData);
    LocalFree(out.pbData);
    return wrapped;
}

std::optional<JournalKey> DpapiKeys::find(std::string_view handle) {
    DATA_BLOB in = blob_of(handle.data(), handle.size());
    DATA_BLOB entropy = blob_of(purpose, sizeof purpose - 1);
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return {};
    std::optional<JournalKey> key;
    if (out.cbData == JournalKey::size) {
        key.emplace();
        std::memcpy(key->data(), out.pbData, JournalKey::size);
    }
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return key;
}

}  // namespace kalemo::win32
