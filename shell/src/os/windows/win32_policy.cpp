#include "os/windows/win32_policy.hpp"

#include <string>

#include "os/windows/win32_text.hpp"

namespace kalemo::win32 {

std::vector<PolicyEntry> policy_entries(HKEY root, std::vector<std::string>& refusals) {
    std::vector<PolicyEntry> entries;
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, policy_key, 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) return entries;
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        DWORD name_length = 256, type = 0, size = 0;
        BYTE data[4096];
        size = sizeof data;
        const LSTATUS status = RegEnumValueW(key, index, name, &name_length, nullptr, &type, data, &size);
        if (status == ERROR_NO_MORE_ITEMS) break;
        if (status != ERROR_SUCCESS) continue;
        const std::string value_name = to_utf8(std::wstring_view(name, name_length)).value_or("?");
        if (type == REG_DWORD && size == sizeof(DWORD)) {
            DWORD number = 0;
            memcpy(&number, data, sizeof number);
            entries.push_back({value_name, std::to_string(number)});
        } else if ((type == REG_SZ || type == REG_EXPAND_SZ) && size % sizeof(wchar_t) == 0) {
            std::wstring_view text(reinterpret_cast<const wchar_t*>(data), size / sizeof(wchar_t));
            while (!text.empty() && text.back() == L'\0') text.remove_suffix(1);
            entries.push_back({value_name, to_utf8(text).value_or("")});
        } else {
            refusals.push_back("Kalemo ilkesi alinmadi: " + value_name + " (metin ya da DWORD olmali)");
        }
    }
    RegCloseKey(key);
    return entries;
}

Policy read_policy(std::ostream& errors) {
    std::vector<std::string> refusals;
    auto entries = policy_entries(HKEY_CURRENT_USER, refusals);
    auto machine = policy_entries(HKEY_LOCAL_MACHINE, refusals);
    entries.insert(entries.end(), machine.begin(), machine.end());
    Policy policy = Policy::parse(entries, refusals);
    for (const auto& line : refusals) errors << line << '\n';
    return policy;
}

}  // namespace kalemo::win32
