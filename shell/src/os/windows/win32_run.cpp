// kalemo-desktop on Windows: Win32 and WebView2 (see shell/WINDOWS-WEBVIEW.md).
//
// What this platform does of the product's behaviours:
//   [x] the system's close (Alt+F4, the taskbar, the system menu) asks the page (the page host decides)
//   [x] a lost page process brings the page and the note back (a new runtime once its browser has
//       exited; a failed one shown in the window); a hung page reloaded only when it stays hung
//   [x] start-up never hangs unseen (a 30 s bound) and its failures are told apart, in Turkish
//   [x] the page's origin never reaches the network (a failed response is a 500)
//   [x] no patient text on disk through the web view (autofill off, crash reports local and removed)
//   [x] the window's edges resize, the top one through a strip; the drag runs outside WebView2's handler
//   [x] the page has the keyboard after activation (Alt+Tab) and keeps it on Tab
//   [x] the update's hand-over closes the web view and ends through the ordinary shut-down
//   [x] files dropped on the window are refused (external drop off)
//   [x] zoom locked (zoom control, pinch and the browser's accelerator keys off)
//   [x] background throttling off (occlusion tracking and timer throttling off, controller visible)
//   [x] global F8 and F9 (RegisterHotKey)
//   [x] the note given only to F8's target, told by process (delayed rendering), and only after the keys
//   [x] a failed transfer told from the notification area
//   [x] clipboard-history marks (excluded from history and the cloud clipboard), CF_LOCALE Turkish
//   [x] the transfer's receipt (the focused element through UI Automation, on a thread of its own);
//       where UI Automation has no client side (Wine) every transfer is "sent, not confirmed"
//   [x] one program per user (a mutex in the session)
//   [x] the end of the session (WM_QUERYENDSESSION, WM_ENDSESSION) runs the ordinary shut-down
//   [x] the window opens where it was left (position, size, pin per user), else centred on the primary
//   [ ] checked on Windows itself only: the real runtime, keys outside Wine, an HBYS run as administrator,
//       the receipt's UI Automation reads, several monitors of different scales
#include "os/windows/win32_run.hpp"

#include <objbase.h>

#include <cstdio>
#include <string>

#include "core/application.hpp"
#include "core/page_table.hpp"
#include "core/startup.hpp"
#include "os/windows/win32_window.hpp"
#include "os/windows/win32_window_place.hpp"
#include "os/windows/win32_platform.hpp"
#include "os/windows/win32_session_end.hpp"
#include "os/windows/win32_single_instance.hpp"
#include "os/windows/win32_text.hpp"

namespace kalemo {

namespace win32 {

namespace {

// The fatal start-up stop: the line on standard error and status 101. A physician who started the
// program from its icon has no standard error to read, so then the line is shown in a message box.
[[noreturn]] void fatal(const std::string& line, const std::wstring& notice) {
    const HANDLE standard_error = GetStdHandle(STD_ERROR_HANDLE);
    if (standard_error && standard_error != INVALID_HANDLE_VALUE) {
        std::fputs((line + "\n").c_str(), stderr);
        std::fflush(stderr);
    } else {
        // NOTE: a main window that got no web view is destroyed by now and has posted WM_QUIT; while
        // that is pending, a message box ends at once, unseen.
        MSG quit;
        while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
        MessageBoxW(nullptr, notice.c_str(), L"Kalemo", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    }
    ExitProcess(fatal_exit_status);
}

[[noreturn]] void fatal(const std::string& line) { fatal(line, to_utf16(line).value_or(L"Kalemo")); }

struct ContextJob {
    PageTable pages;
    ContextResult result;
};

DWORD WINAPI build_context_job(LPVOID data) {
    auto* job = static_cast<ContextJob*>(data);
    job->result = build_context(job->pages);
    return 0;
}

// As on every platform: on a thread with an 8 MiB stack, the window thread waiting for it.
Context build_context_on_thread(PageTable pages) {
    ContextJob job{pages, {}};
    HANDLE thread = CreateThread(nullptr, context_stack_size, build_context_job, &job,
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!thread) fatal(std::string(context_thread_failed_line));
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    if (!job.result.context) fatal(context_failed_line(job.result.error));
    return *job.result.context;
}

}  // namespace

MainWindow::~MainWindow() {
    // Late answers and notices find no page from here on.
    if (host) host->detach();
    view.reset();
    if (window && IsWindow(window)) DestroyWindow(window);
}

OpenedWindow open_main_window(PageHost& host, const WindowConfig& config, PageTable pages,
                              std::chrono::seconds bound) {
    OpenedWindow opened;
    auto main = std::make_unique<MainWindow>();
    main->window = create_main_window(config);
    if (!main->window) {
        opened.error = "the window could not be created";
        opened.notice = L"Kalemo başlatılamadı: pencere açılamadı.";
        return opened;
    }
    // The web view exists before the set-up starts the service: without a runtime nothing starts.
    WebViewFailure failure;
    main->view = WebView2Host::create(main->window, pages, failure, bound);
    if (!main->view) {
        opened.error = failure.line;
        opened.notice = failure.notice;
        return opened;
    }
    main->control = std::make_unique<Win32WindowControl>(main->window);
    main->host = &host;
    main->view->attach(host);
    host.attach(std::string(page_origin), *main->control, *main->view);
    on_close_request(main->window, [&host] { return host.close_requested(); });
    main->view->navigate(config.content);
    opened.main = std::move(main);
    return opened;
}

void remember_window_place(MainWindow& main, const WindowConfig& config, const std::wstring& path) {
    const auto saved = read_saved_window_place(path);
    open_at_saved_place(main.window, config, saved);
    // From the window as it opened: a pin set before the first move is kept with a real frame.
    WindowPlace start = current_window_place(main.window).value_or(saved.value_or(WindowPlace{}));
    start.pinned = saved && saved->pinned;
    main.scheduler = std::make_unique<Win32Scheduler>();
    main.place = std::make_unique<WindowPlaceKeeper>(
        *main.scheduler, start, [path](const WindowPlace& place) { save_window_place(path, place); },
        main.host->events());
    WindowPlaceKeeper& keeper = *main.place;
    on_placed(main.window, [&keeper, window = main.window] {
        if (const auto place = current_window_place(window)) keeper.moved(*place);
    });
    main.control->on_pinned([&keeper](bool on) { keeper.pinned(on); });
}

}  // namespace win32

int run(Application& app) {
    // A second start in this session only brings the first one's window forward.
    const auto instance = win32::SingleInstance::claim(win32::instance_mutex_name, win32::main_window_class);
    if (!instance) return 0;

    const Context context = win32::build_context_on_thread(compiled_pages());
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    win32::OpenedWindow opened = win32::open_main_window(app.page_host(), context.main_window, context.pages);
    if (!opened.main) win32::fatal(cannot_start_line(opened.error), opened.notice);
    win32::remember_window_place(*opened.main, context.main_window, win32::window_place_path());
    // After the navigation has set the web view going: the service starts meanwhile and is ready
    // long before the first document, which gets its state with the document's script. Keys and
    // clipboard are set up when that document starts.
    app.use_platform(win32::platform(opened.main->window));
    WindowPlaceKeeper& place = *opened.main->place;
    win32::on_session_end([&app, &place] {
        place.flush();
        app.shut_down();
    });

    ShowWindow(opened.main->window, SW_SHOW);
    SetForegroundWindow(opened.main->window);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    place.flush();
    app.shut_down();
    return static_cast<int>(message.wParam);
}

}  // namespace kalemo
