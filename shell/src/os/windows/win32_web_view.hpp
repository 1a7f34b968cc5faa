#pragma once
// The page's web view on Windows: WebView2 filling the window `main`, the page served by
// win32_page_scheme, the bridge script injected, and the page's messages
// handed to the command bridge. WebView2Loader.dll is loaded from the program's own folder only.
#include <windows.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "core/page_host.hpp"
#include "core/page_table.hpp"
#include "os/windows/win32_page_scheme.hpp"
#include "os/windows/win32_web_view_failure.hpp"

namespace kalemo::win32 {

// NOTE: a runtime whose completion never comes (its data folder held by a process that hangs, known
// machine-specific faults) would keep the hidden window waiting for ever, and every later click on the
// icon would only raise that hidden window. A cold start on a slow, scanned hospital PC takes seconds;
// 30 s is far beyond that and still short enough that the physician sees the failure, not nothing.
inline constexpr std::chrono::seconds creation_bound{30};

class WebView2Host final : public PageChannel {
public:
    // Creates the environment (user data in %LOCALAPPDATA%\Kalemo\WebView2) and the controller in
    // `window`, dispatching this thread's messages until both exist or `bound` has passed. On failure
    // returns null and sets `failure`. `window` must outlive the host.
    static std::unique_ptr<WebView2Host> create(HWND window, PageTable pages, WebViewFailure& failure,
                                                std::chrono::seconds bound = creation_bound);
    ~WebView2Host() override;
    WebView2Host(const WebView2Host&) = delete;
    WebView2Host& operator=(const WebView2Host&) = delete;

    // Window thread. What happens to the page is reported to `host` from now on (documents
    // started, messages, a lost page process); then the first document is loaded.
    void attach(PageHost& host);
    void navigate(std::string_view content);

    // Any thread: the text reaches the page on the window thread, in the order sent.
    void deliver(std::string message) override;
    // Any thread: taken up on the window thread for the documents created after that.
    void set_document_script(std::string script) override;
    // Window thread: the same view loads the page again, or a new runtime when its browser process ended.
    void reload() override;

    struct State;

private:
    explicit WebView2Host(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace kalemo::win32
