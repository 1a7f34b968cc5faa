#include "os/windows/win32_notifications.hpp"

#include <shellapi.h>

#include <cwchar>

#include "os/windows/win32_text.hpp"

namespace kalemo::win32 {
namespace {

NOTIFYICONDATAW icon_data(HWND window) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uID = 1;
    return data;
}

// Copies as much of `text` as fits, cut at a whole character.
template <std::size_t N>
void put(wchar_t (&field)[N], const std::string& text) {
    const std::wstring wide = to_utf16(text).value_or(L"Kalemo");
    std::size_t length = wide.size() < N - 1 ? wide.size() : N - 1;
    if (length > 0 && length < wide.size() && IS_HIGH_SURROGATE(wide[length - 1])) --length;
    wmemcpy(field, wide.data(), length);
    field[length] = L'\0';
}

}  // namespace

TrayNotifier::~TrayNotifier() {
    if (!added_) return;
    NOTIFYICONDATAW data = icon_data(window_.handle());
    Shell_NotifyIconW(NIM_DELETE, &data);
}

void TrayNotifier::notify(const std::string& title, const std::string& body) {
    NOTIFYICONDATAW data = icon_data(window_.handle());
    if (!added_) {
        data.uFlags = NIF_ICON | NIF_TIP;
        // The executable's own icon (its first icon resource), else the system's.
        data.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
        if (!data.hIcon) data.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
        put(data.szTip, "Kalemo");
        added_ = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
        if (!added_) return;
        data.uVersion = NOTIFYICON_VERSION_4;
        Shell_NotifyIconW(NIM_SETVERSION, &data);
    }
    data.uFlags = NIF_INFO;
    data.dwInfoFlags = NIIF_WARNING;
    put(data.szInfoTitle, title);
    put(data.szInfo, body);
    Shell_NotifyIconW(NIM_MODIFY, &data);
}

}  // namespace kalemo::win32
