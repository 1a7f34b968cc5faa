#include "os/windows/win32_web_view.hpp"

#include <commctrl.h>
#include <shlobj.h>
#include <wrl/client.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "WebView2.h"
#include "core/bridge_script.hpp"
#include "core/context.hpp"
#include "core/os_error.hpp"
#include "core/permissions.hpp"
#include "os/windows/com_object.hpp"
#include "os/windows/webview2_callback.hpp"
#include "os/windows/win32_page_scheme.hpp"
#include "os/windows/win32_private_file.hpp"
#include "os/windows/win32_error.hpp"
#include "os/windows/win32_text.hpp"
#include "os/windows/win32_window.hpp"

namespace kalemo::win32 {

using Microsoft::WRL::ComPtr;

namespace {

// Private messages of the window `main`, handled by the host's subclass of its procedure.
constexpr UINT deliver_message = WM_APP + 0x4B1;
constexpr UINT script_message = WM_APP + 0x4B2;
constexpr UINT restart_message = WM_APP + 0x4B3;
constexpr UINT_PTR subclass_id = 0x4B57;
constexpr UINT_PTR creation_timer = 0x4B58;

constexpr wchar_t reopen_failed_notice[] = L"Kalemo'nun sayfası yeniden açılamadı. Kalemo'yu kapatıp yeniden "
                                           L"açın.\n\n";

// NOTE: a covered or minimised window must not slow the page: Chromium's own occlusion tracking
// would mark the page hidden (timers throttled, later frozen), whatever the controller's visibility.
constexpr wchar_t browser_arguments[] =
    L"--disable-features=CalculateNativeWinOcclusion --disable-background-timer-throttling "
    L"--disable-backgrounding-occluded-windows --disable-renderer-backgrounding";

std::string describe_result(HRESULT result) { return describe(os_error(static_cast<DWORD>(result))); }

// The options the loader asks for: the browser arguments above, the SDK's own runtime version, and
// crash reports kept on this machine (never sent to Microsoft; removed at the next start).
class EnvironmentOptions final : public ICoreWebView2EnvironmentOptions, public ICoreWebView2EnvironmentOptions3 {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions)) {
            *object = static_cast<ICoreWebView2EnvironmentOptions*>(this);
        } else if (IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions3)) {
            *object = static_cast<ICoreWebView2EnvironmentOptions3*>(this);
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
        return copy_out(arguments_, value);
    }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
        arguments_ = value ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return copy_out(language_, value); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
        language_ = value ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
        return copy_out(target_version_, value);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
        target_version_ = value ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* value) override {
        if (!value) return E_POINTER;
        *value = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE get_IsCustomCrashReportingEnabled(BOOL* value) override {
        if (!value) return E_POINTER;
        *value = TRUE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsCustomCrashReportingEnabled(BOOL) override { return S_OK; }

private:
    ~EnvironmentOptions() = default;
    static HRESULT copy_out(const std::wstring& text, LPWSTR* value) {
        if (!value) return E_POINTER;
        *value = co_copy(text);
        return *value ? S_OK : E_OUTOFMEMORY;
    }

    std::atomic<ULONG> references_{1};
    std::wstring arguments_ = browser_arguments;
    std::wstring language_;
    std::wstring target_version_ = KALEMO_WEBVIEW2_TARGET_VERSION;
};

// A renderer's crash dump may hold patient text: the last run's are removed before anything else.
void remove_failure_reports(ICoreWebView2Environment* environment) {
    auto reports = query<ICoreWebView2Environment11>(environment, IID_ICoreWebView2Environment11);
    LPWSTR raw = nullptr;
    if (!reports || FAILED(reports->get_FailureReportFolderPath(&raw)) || !raw) return;
    const std::filesystem::path folder(raw);
    CoTaskMemFree(raw);
    std::error_code failed;
    for (auto entry = std::filesystem::directory_iterator(folder, failed);
         !failed && entry != std::filesystem::directory_iterator(); entry.increment(failed)) {
        std::error_code ignored;
        std::filesystem::remove_all(entry->path(), ignored);
    }
}

// %LOCALAPPDATA%\Kalemo\WebView2, where the page's local storage lasts between runs.
std::wstring user_data_folder() { return local_kalemo_path(L"WebView2"); }

std::filesystem::path program_folder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return std::filesystem::path(path).parent_path();
        }
        path.resize(path.size() * 2);
    }
}

PermissionKind kind_of(COREWEBVIEW2_PERMISSION_KIND kind) {
    switch (kind) {
    case COREWEBVIEW2_PERMISSION_KIND_MICROPHONE:
        return PermissionKind::microphone;
    case COREWEBVIEW2_PERMISSION_KIND_CAMERA:
        return PermissionKind::camera;
    default:
        return PermissionKind::other;
    }
}

}  // namespace

struct WebView2Host::State {
    HWND window = nullptr;
    PageTable pages;
    HMODULE loader = nullptr;
    ComPtr<ICoreWebView2Environment> environment;
    ComPtr<ICoreWebView2Controller> controller;
    ComPtr<ICoreWebView2> view;
    PageHost* host = nullptr;
    std::wstring address;  // the document shown, loaded again into a recreated view
    bool creating = false;
    bool timed_out = false;
    HRESULT failure = S_OK;
    // Completions still due when the host is gone, or from an attempt given up, find it expired.
    std::shared_ptr<int> attempt = std::make_shared<int>(0);
    std::chrono::seconds bound = creation_bound;
    bool runtime_lost = false;     // the browser process ended: the next reload starts a new one
    bool browser_exited = false;   // BrowserProcessExited came for this environment
    bool exit_watched = false;     // the runtime reports its browser's exit (Environment5)
    bool restart_due = false;      // a new runtime is wanted once the old one is gone
    bool restarting = false;       // creation after the start-up, whose failure the window shows

    std::mutex outbox_mutex;
    std::deque<std::string> outbox;
    std::optional<std::string> new_document_script;  // under outbox_mutex until the window thread takes it
    std::wstring document_script;                    // the notices script, also for a recreated view
    std::vector<std::wstring> document_script_ids;   // as the runtime named them when added

    ~State() {
        if (window) RemoveWindowSubclass(window, &State::procedure, subclass_id);
        if (controller) controller->Close();
        view.Reset();
        controller.Reset();
        environment.Reset();
        if (loader) FreeLibrary(loader);
    }

    HRESULT start();
    void configure(ICoreWebView2Controller* created);
    void fit() {
        if (controller) controller->put_Bounds(page_area(window));
    }
    void flush();
    void add_document_script();
    void reload();
    void on_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
    void page_answers();
    void creation_ended(HRESULT result);
    void watch_browser_exit(const std::weak_ptr<int>& current);
    void restart();

    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                      DWORD_PTR data);
};

HRESULT WebView2Host::State::start() {
    using Create = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                            ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
    auto create = reinterpret_cast<Create>(
        reinterpret_cast<void*>(GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
    if (!create) return HRESULT_FROM_WIN32(GetLastError());

    creating = true;
    failure = S_OK;
    attempt = std::make_shared<int>(*attempt + 1);
    const std::weak_ptr<int> current = attempt;
    ComPtr<EnvironmentOptions> options;
    options.Attach(new EnvironmentOptions);
    const std::wstring data = user_data_folder();
    auto on_environment = make<EnvironmentCreated>([this, current](HRESULT result, ICoreWebView2Environment* created) {
        if (current.expired()) return S_OK;
        if (FAILED(result) || !created) {
            creation_ended(FAILED(result) ? result : E_FAIL);
            return S_OK;
        }
        environment = created;
        remove_failure_reports(created);
        watch_browser_exit(current);
        auto on_controller = make<ControllerCreated>([this, current](HRESULT done, ICoreWebView2Controller* made) {
            if (current.expired()) {
                if (made) made->Close();
                return S_OK;
            }
            if (FAILED(done) || !made) {
                creation_ended(FAILED(done) ? done : E_FAIL);
                return S_OK;
            }
            configure(made);
            creation_ended(failure);
            return S_OK;
        });
        const HRESULT asked = environment->CreateCoreWebView2Controller(window, on_controller.Get());
        if (FAILED(asked)) creation_ended(asked);
        return S_OK;
    });
    const HRESULT asked = create(nullptr, data.empty() ? nullptr : data.c_str(), options.Get(), on_environment.Get());
    if (FAILED(asked)) creation_ended(asked);
    return failure;
}

// The end of a creation. At start-up `create` reads the outcome; a recreation that failed is shown in
// the window, never a blank one.
void WebView2Host::State::creation_ended(HRESULT result) {
    failure = result;
    creating = false;
    if (!restarting) return;
    restarting = false;
    KillTimer(window, creation_timer);
    if (SUCCEEDED(failure) && view) return;
    const HRESULT code = FAILED(failure) ? failure : E_FAIL;
    show_window_notice(window, reopen_failed_notice + web_view_failure(kind_of_creation_failure(code), code).notice,
                       true);
}

// NOTE: the documentation asks for a new environment only once the old browser process has exited;
// created before that, it may fail or join the dying one.
void WebView2Host::State::watch_browser_exit(const std::weak_ptr<int>& current) {
    browser_exited = false;
    auto watched = query<ICoreWebView2Environment5>(environment.Get(), IID_ICoreWebView2Environment5);
    exit_watched = watched != nullptr;
    if (!watched) return;
    EventRegistrationToken token{};
    watched->add_BrowserProcessExited(
        make<BrowserExited>([this, current](ICoreWebView2Environment*, ICoreWebView2BrowserProcessExitedEventArgs*) {
            if (current.expired()) return S_OK;
            browser_exited = true;
            if (restart_due) PostMessageW(window, restart_message, 0, 0);
            return S_OK;
        }).Get(),
        &token);
}

void WebView2Host::State::restart() {
    restart_due = false;
    if (controller) controller->Close();
    view.Reset();
    controller.Reset();
    environment.Reset();
    restarting = true;
    SetTimer(window, creation_timer, static_cast<UINT>(std::chrono::milliseconds(bound).count()), nullptr);
    start();
}

void WebView2Host::State::configure(ICoreWebView2Controller* created) {
    controller = created;
    if (FAILED(controller->get_CoreWebView2(view.ReleaseAndGetAddressOf())) || !view) {
        failure = E_NOINTERFACE;
        return;
    }
    // The page keeps running behind the HBYS: the controller stays visible, never suspended.
    controller->put_IsVisible(TRUE);
    if (auto drops = query<ICoreWebView2Controller4>(controller.Get(), IID_ICoreWebView2Controller4)) {
        drops->put_AllowExternalDrop(FALSE);  // a dropped file would replace the page and lose the note
    }
    ComPtr<ICoreWebView2Settings> settings;
    if (SUCCEEDED(view->get_Settings(settings.GetAddressOf())) && settings) {
        settings->put_AreDevToolsEnabled(FALSE);
        settings->put_IsZoomControlEnabled(FALSE);
        settings->put_IsStatusBarEnabled(FALSE);
        if (auto keys = query<ICoreWebView2Settings3>(settings.Get(), IID_ICoreWebView2Settings3)) {
            keys->put_AreBrowserAcceleratorKeysEnabled(FALSE);
        }
        if (auto forms = query<ICoreWebView2Settings4>(settings.Get(), IID_ICoreWebView2Settings4)) {
            // Typed note text would be kept in the user data folder as suggestions.
            forms->put_IsGeneralAutofillEnabled(FALSE);
            forms->put_IsPasswordAutosaveEnabled(FALSE);
        }
        if (auto pinch = query<ICoreWebView2Settings5>(settings.Get(), IID_ICoreWebView2Settings5)) {
            pinch->put_IsPinchZoomEnabled(FALSE);
        }
    }
    fit();

    EventRegistrationToken token{};
    // Tab out of the page's last control: the window has nothing else to take the focus, so it goes
    // round into the page again rather than into nothing.
    controller->add_MoveFocusRequested(
        make<MoveFocusRequested>([this](ICoreWebView2Controller*, ICoreWebView2MoveFocusRequestedEventArgs* args) {
            COREWEBVIEW2_MOVE_FOCUS_REASON reason = COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT;
            args->get_Reason(&reason);
            args->put_Handled(TRUE);
            if (controller) controller->MoveFocus(reason);
            return S_OK;
        }).Get(),
        &token);
    serve_page_origin(view.Get(), environment.Get(), pages);
    view->add_NavigationStarting(
        make<NavigationStarting>([this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            LPWSTR raw = nullptr;
            const std::string uri = SUCCEEDED(args->get_Uri(&raw)) ? take(raw) : std::string();
            if (!navigation_allowed(uri, page_origin)) {
                args->put_Cancel(TRUE);
                return S_OK;
            }
            page_answers();
            if (host) host->document_started();
            return S_OK;
        }).Get(),
        &token);
    view->add_NewWindowRequested(
        make<NewWindowRequested>([](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
            args->put_Handled(TRUE);  // window.open and target=_blank open nothing
            return S_OK;
        }).Get(),
        &token);
    view->add_PermissionRequested(
        make<PermissionRequested>([](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
            COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
            LPWSTR raw = nullptr;
            args->get_PermissionKind(&kind);
            const std::string uri = SUCCEEDED(args->get_Uri(&raw)) ? take(raw) : std::string();
            // The rule speaks for the page only; anything else asking keeps the runtime's handling.
            if (origin_of(uri) != page_origin) return S_OK;
            switch (permission_rule(kind_of(kind))) {
            case PermissionDecision::allow:
                args->put_State(COREWEBVIEW2_PERMISSION_STATE_ALLOW);
                break;
            case PermissionDecision::deny:
                args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
                break;
            case PermissionDecision::no_decision:
                break;
            }
            return S_OK;
        }).Get(),
        &token);
    view->add_WebMessageReceived(
        make<MessageReceived>([this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
            LPWSTR source = nullptr;
            LPWSTR text = nullptr;
            if (FAILED(args->get_Source(&source))) source = nullptr;
            const std::string origin = origin_of(take(source));
            if (FAILED(args->TryGetWebMessageAsString(&text))) return S_OK;  // not a string: not ours
            const std::string message = take(text);
            page_answers();
            if (host) host->message_arrived(origin, message);
            return S_OK;
        }).Get(),
        &token);
    view->add_ProcessFailed(make<ProcessFailed>([this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
                                COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
                                if (SUCCEEDED(args->get_ProcessFailedKind(&kind))) on_process_failed(kind);
                                return S_OK;
                            }).Get(),
                            &token);
    document_script_ids.clear();
    add_document_script();
    const std::wstring script = wide(bridge_script());
    view->AddScriptToExecuteOnDocumentCreated(script.c_str(),
                                              make<ScriptAdded>([](HRESULT, LPCWSTR) { return S_OK; }).Get());
    if (!address.empty()) view->Navigate(address.c_str());
}

// The notices script replaces the one before. The runtime names a script only once it has been added;
// one still unnamed when the next comes stays, and runs before it, so the newer one still decides.
void WebView2Host::State::add_document_script() {
    if (!view || document_script.empty()) return;
    for (const std::wstring& id : document_script_ids) view->RemoveScriptToExecuteOnDocumentCreated(id.c_str());
    document_script_ids.clear();
    view->AddScriptToExecuteOnDocumentCreated(
        document_script.c_str(), make<ScriptAdded>([this](HRESULT result, LPCWSTR id) {
                                     if (SUCCEEDED(result) && id) document_script_ids.emplace_back(id);
                                     return S_OK;
                                 }).Get());
}

void WebView2Host::State::reload() {
    if (runtime_lost) {
        // The whole runtime is gone with this view: a new one takes its place once the old browser
        // process has exited, and never inside the failure's handler, which the old view still holds.
        runtime_lost = false;
        restart_due = true;
        if (browser_exited || !exit_watched) PostMessageW(window, restart_message, 0, 0);
    } else if (view) {
        view->Reload();
    }
}

void WebView2Host::State::on_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
        runtime_lost = true;
        break;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
        break;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
        // The page host decides how long a hung page is waited for; the window shows it meanwhile.
        if (!host) return;
        switch (host->page_unresponsive()) {
        case HungPage::show_notice: show_window_notice(window, wide(hung_page_notice), false); break;
        case HungPage::keep_waiting: break;
        case HungPage::reloaded: show_window_notice(window, L"", false); break;
        }
        return;
    default:
        return;  // helper processes: the runtime starts them again by itself
    }
    page_answers();
    if (host) host->page_process_lost();
    else reload();
}

// The page runs (again): a spell of "unresponsive" is over.
void WebView2Host::State::page_answers() {
    if (host && host->page_answers()) show_window_notice(window, L"", false);
}

void WebView2Host::State::flush() {
    std::deque<std::string> batch;
    {
        std::lock_guard lock(outbox_mutex);
        batch.swap(outbox);
    }
    for (const std::string& message : batch) {
        if (view) view->PostWebMessageAsString(wide(message).c_str());
    }
}

LRESULT CALLBACK WebView2Host::State::procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                                DWORD_PTR data) {
    auto* state = reinterpret_cast<State*>(data);
    switch (message) {
    case WM_SIZE:
        // NOTE: a minimised window keeps the controller's bounds and visibility, so nothing throttles.
        if (wparam != SIZE_MINIMIZED) state->fit();
        break;
    case WM_DESTROY:
        // The page goes with its window, before the loop ends (the update's exit among such ends).
        if (state->controller) state->controller->Close();
        state->view.Reset();
        state->controller.Reset();
        break;
    case WM_MOVE:
        if (state->controller) state->controller->NotifyParentWindowPositionChanged();
        break;
    case WM_SETFOCUS:
        if (state->controller) state->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
        break;
    case WM_ACTIVATE:
        // NOTE: back by Alt+Tab or the taskbar, the window itself may get no WM_SETFOCUS and the
        // physician would type into nothing: the page takes the keyboard on every activation.
        if (LOWORD(wparam) != WA_INACTIVE && state->controller) {
            const LRESULT result = DefSubclassProc(hwnd, message, wparam, lparam);
            state->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
            return result;
        }
        break;
    case deliver_message:
        state->flush();
        return 0;
    case script_message: {
        std::optional<std::string> script;
        {
            std::lock_guard lock(state->outbox_mutex);
            script.swap(state->new_document_script);
        }
        if (script) {
            state->document_script = wide(*script);
            state->add_document_script();
        }
        return 0;
    }
    case WM_TIMER:
        if (wparam != creation_timer) break;
        KillTimer(hwnd, creation_timer);
        state->timed_out = true;
        if (state->restarting && state->creating) {
            state->attempt = std::make_shared<int>(*state->attempt + 1);  // a late completion finds it expired
            state->creation_ended(HRESULT_FROM_WIN32(ERROR_TIMEOUT));
        }
        return 0;
    case restart_message:
        state->restart();
        return 0;
    default:
        break;
    }
    return DefSubclassProc(hwnd, message, wparam, lparam);
}

WebView2Host::WebView2Host(std::unique_ptr<State> state) : state_(std::move(state)) {}

WebView2Host::~WebView2Host() = default;

std::unique_ptr<WebView2Host> WebView2Host::create(HWND window, PageTable pages, WebViewFailure& failure,
                                                  std::chrono::seconds bound) {
    auto state = std::make_unique<State>();
    state->pages = pages;
    // NOTE: by full path only: a WebView2Loader.dll planted in the current or a PATH folder is never used.
    const std::filesystem::path loader = program_folder() / L"WebView2Loader.dll";
    state->loader = LoadLibraryExW(loader.c_str(), nullptr,
                                   LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!state->loader) {
        const HRESULT result = HRESULT_FROM_WIN32(GetLastError());
        failure = web_view_failure(WebViewFailureKind::other, result);
        failure.line = "WebView2Loader.dll yuklenemedi: " + describe_result(result);
        return nullptr;
    }
    state->window = window;
    state->bound = bound;
    SetWindowSubclass(window, &State::procedure, subclass_id, reinterpret_cast<DWORD_PTR>(state.get()));

    state->start();
    SetTimer(window, creation_timer, static_cast<UINT>(std::chrono::milliseconds(bound).count()), nullptr);
    MSG message;
    while (state->creating && !state->timed_out && GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    KillTimer(window, creation_timer);
    if (state->creating && state->timed_out) {
        state->attempt.reset();  // a completion coming after this finds nothing to fill
        failure = web_view_failure(WebViewFailureKind::no_answer, E_ABORT, bound);
        return nullptr;
    }
    if (state->creating) {
        failure = web_view_failure(WebViewFailureKind::other, E_ABORT);
        failure.line = "the window was closed before the web view was ready";
        return nullptr;
    }
    if (FAILED(state->failure) || !state->view) {
        const HRESULT result = FAILED(state->failure) ? state->failure : E_FAIL;
        failure = web_view_failure(kind_of_creation_failure(result), result);
        return nullptr;
    }
    return std::unique_ptr<WebView2Host>(new WebView2Host(std::move(state)));
}

void WebView2Host::attach(PageHost& host) {
    state_->host = &host;
    state_->document_script = wide(host.document_script());
    state_->add_document_script();
}

void WebView2Host::set_document_script(std::string script) {
    {
        std::lock_guard lock(state_->outbox_mutex);
        state_->new_document_script = std::move(script);
    }
    PostMessageW(state_->window, script_message, 0, 0);
}

void WebView2Host::reload() { state_->reload(); }

void WebView2Host::navigate(std::string_view content) {
    state_->address = wide(std::string(page_origin) + "/" + std::string(content));
    if (state_->view) state_->view->Navigate(state_->address.c_str());
}

void WebView2Host::deliver(std::string message) {
    bool first = false;
    {
        std::lock_guard lock(state_->outbox_mutex);
        first = state_->outbox.empty();
        state_->outbox.push_back(std::move(message));
    }
    // Always through the window's queue, also on the window thread, so messages keep their order.
    if (first) PostMessageW(state_->window, deliver_message, 0, 0);
}

}  // namespace kalemo::win32
