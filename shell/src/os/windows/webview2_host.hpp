#pragma once
// The page's web view on Windows: WebView2 filling the window `main`, the page served from the
// compiled-in table under http://kalemo.localhost, the bridge script injected, and the page's messages
// handed to the command bridge. WebView2Loader.dll is loaded from the program's own folder only.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/bridge.hpp"
#include "core/page_table.hpp"

namespace kalemo::win32 {

inline constexpr std::string_view page_origin = "http://kalemo.localhost";

class WebView2Host final : public PageChannel {
public:
    // Creates the environment (user data in %LOCALAPPDATA%\Kalemo\WebView2) and the controller in
    // `window`, dispatching this thread's messages until both exist. On failure returns null and
    // sets `error` (a missing or broken runtime). `window` must outlive the host.
    static std::unique_ptr<WebView2Host> create(HWND window, PageTable pages, std::string& error);
    ~WebView2Host() override;
    WebView2Host(const WebView2Host&) = delete;
    WebView2Host& operator=(const WebView2Host&) = delete;

    // Window thread. Page messages go to `bridge` from now on; then the first document is loaded.
    void attach(Bridge& bridge);
    // Window thread: told when the page's process has ended, before the page is loaded again.
    void on_page_lost(std::function<void()> lost);
    void navigate(std::string_view content);

    // Any thread: the text reaches the page on the window thread, in the order sent.
    void deliver(std::string message) override;

    struct State;

private:
    explicit WebView2Host(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// The Turkish notice for a start-up failure of the web view, naming the runtime to install.
std::wstring runtime_missing_notice(std::string_view error);

}  // namespace kalemo::win32
