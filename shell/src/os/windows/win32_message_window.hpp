#pragma once
// The shell's hidden window: a message-only window on the window thread that receives the hot-key
// messages and owns the clipboard while the shell writes it. Messages are dispatched by whoever
// runs that thread's message loop.
#include <windows.h>

#include <functional>
#include <map>

namespace kalemo::win32 {

class MessageWindow {
public:
    using Handler = std::function<void(WPARAM, LPARAM)>;

    MessageWindow();  // on the thread that will run the message loop
    ~MessageWindow();
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;

    HWND handle() const { return hwnd_; }
    // Window thread only, before the message arrives.
    void on(UINT message, Handler handler) { handlers_[message] = std::move(handler); }

private:
    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

    HWND hwnd_ = nullptr;
    std::map<UINT, Handler> handlers_;
};

}  // namespace kalemo::win32
