#include "os/windows/win32_single_instance.hpp"

namespace kalemo::win32 {

SingleInstance::~SingleInstance() {
    if (mutex_) CloseHandle(mutex_);
}

std::unique_ptr<SingleInstance> SingleInstance::claim(const wchar_t* mutex_name, const wchar_t* window_class) {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, mutex_name);
    if (mutex && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        // The running program may still be creating its window.
        for (int attempt = 0; attempt < 50 && !bring_forward(window_class); ++attempt) Sleep(100);
        return nullptr;
    }
    return std::unique_ptr<SingleInstance>(new SingleInstance(mutex));
}

bool bring_forward(const wchar_t* window_class) {
    HWND window = FindWindowW(window_class, nullptr);
    if (!window) return false;
    if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
    // NOTE: the program the physician just started is in front, so Windows lets it hand the
    // foreground to the running one.
    SetForegroundWindow(window);
    return true;
}

}  // namespace kalemo::win32
