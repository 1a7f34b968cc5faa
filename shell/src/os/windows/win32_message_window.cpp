/*
 * Creates a message-only window and passes each message it receives to the handler registered for
 * it, or to the system's default procedure when there is none.
 */
#include "os/windows/win32_message_window.hpp"

namespace kalemo::win32 {
namespace {

constexpr wchar_t class_name[] = L"KalemoMessageWindow";

void register_class() {
    static const ATOM atom = [] {
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof window_class;
        window_class.lpfnWndProc = DefWindowProcW;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.lpszClassName = class_name;
        return RegisterClassExW(&window_class);
    }();
    (void)atom;
}

}  // namespace

MessageWindow::MessageWindow() {
    register_class();
    hwnd_ = CreateWindowExW(0, class_name, L"Kalemo", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
    if (!hwnd_) return;
    // The class starts with DefWindowProcW, so messages sent during creation never look for an
    // object. The pointer is stored before the procedure is swapped in, so that procedure finds it
    // from its first message on.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&MessageWindow::procedure));
}

MessageWindow::~MessageWindow() {
    // DestroyWindow works only on the thread that created the window. Its last messages still
    // reach the handlers, since handlers_ outlives this body.
    if (hwnd_) DestroyWindow(hwnd_);
}

LRESULT CALLBACK MessageWindow::procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<MessageWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self) {
        const auto handler = self->handlers_.find(message);
        if (handler != self->handlers_.end()) {
            handler->second(wparam, lparam);
            return 0;
        }
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace kalemo::win32
