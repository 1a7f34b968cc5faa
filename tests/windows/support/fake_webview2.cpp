// The test-only WebView2 runtime (see fake_webview2.hpp). Written against the SDK header's C form of
// the interfaces, so that each object fills the slots it implements by name and every other slot
// answers E_NOTIMPL. Objects live as long as the process.
#define CINTERFACE
#define COBJMACROS
#include <windows.h>

#include <objidl.h>

#include <atomic>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "WebView2.h"
#include "fake_webview2.hpp"

// Plays the WebView2 loader for a host under test and gives the test exports to steer it. The host
// gets one static environment, controller, view and settings object through hand-filled tables;
// their calls are logged as text, and the handlers it registers are kept in the single Runtime.
// The exports raise events by invoking those handlers directly and return what the handler set on
// the arguments. Completions, the browser's exit and automatic navigations arrive by thread timer,
// so the calling thread must pump messages. Creating another environment forgets the earlier
// handlers and document.
extern "C" int fake_webview2_navigation(const wchar_t* uri);

namespace {

// A program run on this runtime (rather than a test driving it) gets its navigation started as the
// real runtime does: later, from the thread's message loop. Tests that raise it themselves leave
// FAKE_WEBVIEW2_NAVIGATES unset.
std::wstring navigation_due;
// Needs the variable to exist: with no buffer GetEnvironmentVariableW returns the size required,
// which is 0 for an unset one. The address goes through a global because a timer callback cannot
// capture, so a second call before the timer fires replaces the first address.
void navigate_later(LPCWSTR uri) {
    if (!GetEnvironmentVariableW(L"FAKE_WEBVIEW2_NAVIGATES", nullptr, 0)) return;
    navigation_due = uri;
    SetTimer(nullptr, 0, 0, [](HWND, UINT, UINT_PTR timer, DWORD) {
        // A timer repeats until it is killed, so this makes it fire once.
        KillTimer(nullptr, timer);
        fake_webview2_navigation(navigation_due.c_str());
    });
}

// Converts to UTF-8, with null giving an empty string. The length -1 makes the size include the
// terminator: L"ab" gives 3, so the string gets 2 characters. A failed conversion gives 0 and also
// ends as an empty string.
std::string utf8(const wchar_t* text) {
    if (!text) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size > 0 ? size - 1 : 0), '\0');
    if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

// Copies text into COM task memory, because callers of WebView2's string getters free the result
// with CoTaskMemFree. The terminator is included: "GET" takes (3 + 1) * 2 = 8 bytes.
LPWSTR co_copy(const std::wstring& text) {
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    memcpy(copy, text.c_str(), bytes);
    return copy;
}

// The state shared by the fake objects and the exports. One slot per event means that a later
// registration takes the place of an earlier one.
struct Runtime {
    // Held for access to calls and filter; the other fields are read and written without it. It is
    // not recursive, so nothing may call record() while holding it.
    std::mutex mutex;
    std::string calls;
    // Result for the next environment handed over; it goes back to S_OK once used.
    HRESULT fail_next = S_OK;
    int failing_responses = 0;  // responses with a body that cannot be created
    bool never_completes = false;  // environment creation never calls back, as a hung runtime
    // While this is empty, get_FailureReportFolderPath answers E_FAIL.
    std::wstring report_folder;
    std::wstring filter;
    // The completion handler waiting for its timer. It is filled when creation is asked for and
    // emptied just before the handler is invoked.
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environment_waiting = nullptr;
    ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* controller_waiting = nullptr;
    ICoreWebView2WebResourceRequestedEventHandler* resource_requested = nullptr;
    ICoreWebView2NavigationStartingEventHandler* navigation_starting = nullptr;
    ICoreWebView2NewWindowRequestedEventHandler* new_window_requested = nullptr;
    ICoreWebView2PermissionRequestedEventHandler* permission_requested = nullptr;
    ICoreWebView2WebMessageReceivedEventHandler* web_message_received = nullptr;
    ICoreWebView2ProcessFailedEventHandler* process_failed = nullptr;
    ICoreWebView2BrowserProcessExitedEventHandler* browser_exited = nullptr;
    ICoreWebView2MoveFocusRequestedEventHandler* move_focus_requested = nullptr;
    bool browser_dying = false;  // its failure reported, its exit not yet
    bool document = false;       // a document exists: posts before it are discarded, as the runtime does
    RECT bounds{};
};

Runtime& runtime() {
    static Runtime instance;
    return instance;
}

// Adds one line to the log. Tests search this text for substrings, so the wording and order of the
// words in a line are part of what they rely on.
void record(const std::string& line) {
    std::lock_guard lock(runtime().mutex);
    runtime().calls += line + "\n";
}

// Fills the unused slots. It is called through whatever signature the slot has and looks at no
// argument, so out parameters are left untouched.
HRESULT STDMETHODCALLTYPE not_implemented() { return E_NOTIMPL; }
// References the host holds, per interface type: the objects live as long as the process, but a
// leak leaves a count above zero and a double release one below.
template <typename T>
std::atomic<long>& references() {
    static std::atomic<long> count{0};
    return count;
}
// Counts per type instead of per object, which works because environment, controller, view and
// settings exist once each. The + 1 stands for the object itself: the first AddRef moves the count
// from 0 to 1 and returns 2.
template <typename T>
ULONG STDMETHODCALLTYPE add_ref(T*) {
    return static_cast<ULONG>(++references<T>() + 1);
}
// Never destroys anything. When the host's last reference goes, the count returns to 0 and the
// result is 1, again for the object itself.
template <typename T>
ULONG STDMETHODCALLTYPE release(T*) {
    return static_cast<ULONG>(--references<T>() + 1);
}

// Every slot E_NOTIMPL, then IUnknown with the interfaces `ids` on the same object.
template <typename Vtbl, typename T>
Vtbl stub_table(std::initializer_list<const IID*> ids) {
    // Static so that the QueryInterface lambda, which has to be a plain function pointer, can
    // reach it. Each pair of template arguments has its own list.
    static std::vector<const IID*> accepted;
    accepted.assign(ids.begin(), ids.end());
    Vtbl table;
    auto** slots = reinterpret_cast<void**>(&table);
    // Treats the table as an array of pointers, one per method. This must run before the IUnknown
    // slots are set, or it would overwrite them.
    for (size_t i = 0; i < sizeof(Vtbl) / sizeof(void*); ++i) slots[i] = reinterpret_cast<void*>(&not_implemented);
    table.QueryInterface = [](T* self, REFIID riid, void** object) -> HRESULT {
        if (IsEqualIID(riid, IID_IUnknown)) {
            *object = self;
            add_ref(self);
            return S_OK;
        }
        // The accepted interfaces are versions of one line, and a later table begins with the
        // slots of the earlier ones, so the same pointer answers for them all.
        for (const IID* id : accepted) {
            if (IsEqualIID(riid, *id)) {
                *object = self;
                add_ref(self);
                return S_OK;
            }
        }
        *object = nullptr;
        return E_NOINTERFACE;
    };
    table.AddRef = &add_ref<T>;
    table.Release = &release<T>;
    return table;
}

// Takes a reference because the handler is invoked long after the registering call has returned.
// The token is simply the handler's address, and a null handler empties the slot.
template <typename Handler>
void keep(Handler*& slot, Handler* handler, EventRegistrationToken* token) {
    if (handler) handler->lpVtbl->AddRef(handler);
    slot = handler;
    if (token) token->value = reinterpret_cast<INT64>(handler);
}

// --- settings, controller, view, environment ---------------------------------------------------

HRESULT put_flag(const char* name, BOOL value) {
    record(std::string(name) + " " + (value ? "1" : "0"));
    return S_OK;
}

// The table is static because the object is nothing but a pointer to it. A setter missing from
// this list answers E_NOTIMPL, so a host that begins to use another one needs it added here.
ICoreWebView2Settings5 settings = [] {
    static ICoreWebView2Settings5Vtbl table = [] {
        auto t = stub_table<ICoreWebView2Settings5Vtbl, ICoreWebView2Settings5>(
            {&IID_ICoreWebView2Settings, &IID_ICoreWebView2Settings2, &IID_ICoreWebView2Settings3,
             &IID_ICoreWebView2Settings4, &IID_ICoreWebView2Settings5});
        t.put_AreDevToolsEnabled = [](ICoreWebView2Settings5*, BOOL v) {
            return put_flag("put_AreDevToolsEnabled", v);
        };
        t.put_IsZoomControlEnabled = [](ICoreWebView2Settings5*, BOOL v) {
            return put_flag("put_IsZoomControlEnabled", v);
        };
        t.put_IsStatusBarEnabled = [](ICoreWebView2Settings5*, BOOL v) {
            return put_flag("put_IsStatusBarEnabled", v);
        };
        t.put_AreBrowserAcceleratorKeysEnabled = [](ICoreWebView2Settings5*, BOOL v) {
            return put_flag("put_AreBrowserAcceleratorKeysEnabled", v);
        };
        t.put_IsPinchZoomEnabled = [](ICoreWebView2Settings5*, BOOL v) {
            return put_flag("put_IsPinchZoomEnabled", v);
        };
        t.put_IsGeneralAutofillEnabled = [](ICoreWebView2Settings5*, BOOL v) {
            return put_flag("put_IsGeneralAutofillEnabled", v);
        };
        t.put_IsPasswordAutosaveEnabled = [](ICoreWebView2Settings5*, BOOL v) {
            return put_flag("put_IsPasswordAutosaveEnabled", v);
        };
        return t;
    }();
    return ICoreWebView2Settings5{&table};
}();

ICoreWebView2 view = [] {
    static ICoreWebView2Vtbl table = [] {
        auto t = stub_table<ICoreWebView2Vtbl, ICoreWebView2>({&IID_ICoreWebView2});
        t.get_Settings = [](ICoreWebView2*, ICoreWebView2Settings** out) {
            // COM hands out interface pointers with a reference already added, and the host
            // releases it; without this the count would fall below zero.
            add_ref(&settings);
            *out = reinterpret_cast<ICoreWebView2Settings*>(&settings);
            return S_OK;
        };
        t.AddWebResourceRequestedFilter = [](ICoreWebView2*, LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
            // Logged before the lock is taken, since record() locks the same mutex and would block
            // on itself.
            record("AddWebResourceRequestedFilter " + utf8(uri) + " " + std::to_string(context));
            std::lock_guard lock(runtime().mutex);
            runtime().filter = uri;
            return S_OK;
        };
        t.add_WebResourceRequested = [](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventHandler* h,
                                        EventRegistrationToken* token) {
            keep(runtime().resource_requested, h, token);
            return S_OK;
        };
        t.add_NavigationStarting = [](ICoreWebView2*, ICoreWebView2NavigationStartingEventHandler* h,
                                      EventRegistrationToken* token) {
            keep(runtime().navigation_starting, h, token);
            return S_OK;
        };
        t.add_NewWindowRequested = [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventHandler* h,
                                      EventRegistrationToken* token) {
            keep(runtime().new_window_requested, h, token);
            return S_OK;
        };
        t.add_PermissionRequested = [](ICoreWebView2*, ICoreWebView2PermissionRequestedEventHandler* h,
                                       EventRegistrationToken* token) {
            keep(runtime().permission_requested, h, token);
            return S_OK;
        };
        t.add_WebMessageReceived = [](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventHandler* h,
                                      EventRegistrationToken* token) {
            keep(runtime().web_message_received, h, token);
            return S_OK;
        };
        t.add_ProcessFailed = [](ICoreWebView2*, ICoreWebView2ProcessFailedEventHandler* h,
                                 EventRegistrationToken* token) {
            keep(runtime().process_failed, h, token);
            return S_OK;
        };
        t.AddScriptToExecuteOnDocumentCreated = [](ICoreWebView2*, LPCWSTR script,
                                                   ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* h) {
            record("AddScriptToExecuteOnDocumentCreated " + std::to_string(script ? wcslen(script) : 0));
            // The shell's notices script is short: recorded whole.
            const std::string text = script ? utf8(script) : "";
            if (text.rfind("window.__kalemoKnown", 0) == 0) record("DocumentScript " + text);
            // The script's name comes later, from the thread's message loop.
            if (h) {
                // The handler is called after this function has returned, so it needs its own
                // reference until the Release in the timer.
                h->lpVtbl->AddRef(h);
                // Several scripts may be added before a timer fires. The first timer then serves
                // all that are waiting, and the later ones find the list empty.
                static std::vector<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler*> due;
                due.push_back(h);
                SetTimer(nullptr, 0, 0, [](HWND, UINT, UINT_PTR timer, DWORD) {
                    KillTimer(nullptr, timer);
                    static int next_id = 0;
                    // Taken out of the shared list first, because a handler may add another script
                    // while the loop runs. That one joins the emptied list and waits for its own
                    // timer.
                    auto ready = std::move(due);
                    due.clear();
                    for (auto* handler : ready) {
                        // Ids count up through the whole process, "1", "2" and so on, and are not
                        // reset by a new environment.
                        const std::wstring id = std::to_wstring(++next_id);
                        handler->lpVtbl->Invoke(handler, S_OK, id.c_str());
                        handler->lpVtbl->Release(handler);
                    }
                });
            }
            return S_OK;
        };
        t.RemoveScriptToExecuteOnDocumentCreated = [](ICoreWebView2*, LPCWSTR id) {
            record("RemoveScriptToExecuteOnDocumentCreated " + utf8(id));
            return S_OK;
        };
        t.Navigate = [](ICoreWebView2*, LPCWSTR uri) {
            record("Navigate " + utf8(uri));
            navigate_later(uri);
            return S_OK;
        };
        t.Reload = [](ICoreWebView2*) {
            record("Reload");
            return S_OK;
        };
        t.PostWebMessageAsString = [](ICoreWebView2*, LPCWSTR text) {
            // The call succeeds even without a document, so the host learns nothing of the loss;
            // only the log tells the two cases apart.
            if (!runtime().document) {
                record("Discarded " + utf8(text));
                return S_OK;
            }
            // The thread id is logged so that a test can tell which thread posted the message.
            record("PostWebMessageAsString " + std::to_string(GetCurrentThreadId()) + " " + utf8(text));
            return S_OK;
        };
        return t;
    }();
    return ICoreWebView2{&table};
}();

ICoreWebView2Controller4 controller = [] {
    static ICoreWebView2Controller4Vtbl table = [] {
        auto t = stub_table<ICoreWebView2Controller4Vtbl, ICoreWebView2Controller4>(
            {&IID_ICoreWebView2Controller, &IID_ICoreWebView2Controller2, &IID_ICoreWebView2Controller3,
             &IID_ICoreWebView2Controller4});
        // Keeps the rectangle for get_Bounds but logs its size alone: left 10, top 20, right 810,
        // bottom 620 becomes "put_Bounds 800 600".
        t.put_Bounds = [](ICoreWebView2Controller4*, RECT bounds) {
            runtime().bounds = bounds;
            record("put_Bounds " + std::to_string(bounds.right - bounds.left) + " " +
                   std::to_string(bounds.bottom - bounds.top));
            return S_OK;
        };
        t.get_Bounds = [](ICoreWebView2Controller4*, RECT* bounds) {
            *bounds = runtime().bounds;
            return S_OK;
        };
        t.put_IsVisible = [](ICoreWebView2Controller4*, BOOL v) { return put_flag("put_IsVisible", v); };
        t.put_AllowExternalDrop = [](ICoreWebView2Controller4*, BOOL v) {
            return put_flag("put_AllowExternalDrop", v);
        };
        t.get_CoreWebView2 = [](ICoreWebView2Controller4*, ICoreWebView2** out) {
            add_ref(&view);
            *out = &view;
            return S_OK;
        };
        // Answers success without a log line; left out, the slot would report E_NOTIMPL.
        t.NotifyParentWindowPositionChanged = [](ICoreWebView2Controller4*) { return S_OK; };
        t.MoveFocus = [](ICoreWebView2Controller4*, COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
            record("MoveFocus " + std::to_string(reason));
            return S_OK;
        };
        t.add_MoveFocusRequested = [](ICoreWebView2Controller4*, ICoreWebView2MoveFocusRequestedEventHandler* h,
                                      EventRegistrationToken* token) {
            keep(runtime().move_focus_requested, h, token);
            return S_OK;
        };
        t.Close = [](ICoreWebView2Controller4*) {
            record("Close");
            return S_OK;
        };
        return t;
    }();
    return ICoreWebView2Controller4{&table};
}();

// What the host passed to CreateWebResourceResponse, kept until the request export reads it. iface
// has to stay the first member, since put_Response turns the interface pointer back into a
// Response by a cast.
struct Response {
    ICoreWebView2WebResourceResponse iface;
    int status;
    std::wstring reason;
    std::wstring headers;
    IStream* content;
};

void CALLBACK hand_over_controller(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    // The slot is emptied before the call, so a handler that asks for another controller at once
    // does not have its new request wiped out.
    auto* waiting = runtime().controller_waiting;
    runtime().controller_waiting = nullptr;
    if (waiting) {
        waiting->lpVtbl->Invoke(waiting, S_OK, reinterpret_cast<ICoreWebView2Controller*>(&controller));
    }
}

ICoreWebView2Environment11 environment = [] {
    static ICoreWebView2Environment11Vtbl table = [] {
        auto t = stub_table<ICoreWebView2Environment11Vtbl, ICoreWebView2Environment11>(
            {&IID_ICoreWebView2Environment, &IID_ICoreWebView2Environment2, &IID_ICoreWebView2Environment3,
             &IID_ICoreWebView2Environment4, &IID_ICoreWebView2Environment5, &IID_ICoreWebView2Environment6,
             &IID_ICoreWebView2Environment7, &IID_ICoreWebView2Environment8, &IID_ICoreWebView2Environment9,
             &IID_ICoreWebView2Environment10, &IID_ICoreWebView2Environment11});
        t.CreateCoreWebView2Controller = [](ICoreWebView2Environment11*, HWND parent,
                                            ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* h) {
            // Records whether the parent was a live window at the moment of the call.
            record(std::string("CreateController ") + (IsWindow(parent) ? "window" : "no window"));
            // The handler must last until the timer fires, after this call has returned.
            h->lpVtbl->AddRef(h);
            runtime().controller_waiting = h;
            // Handing over from the message loop keeps the host from seeing its completion inside
            // the creating call.
            SetTimer(nullptr, 0, 0, &hand_over_controller);
            return S_OK;
        };
        t.CreateWebResourceResponse = [](ICoreWebView2Environment11*, IStream* content, int status, LPCWSTR reason,
                                         LPCWSTR headers, ICoreWebView2WebResourceResponse** out) {
            static ICoreWebView2WebResourceResponseVtbl response_table =
                stub_table<ICoreWebView2WebResourceResponseVtbl, ICoreWebView2WebResourceResponse>(
                    {&IID_ICoreWebView2WebResourceResponse});
            // Only responses with a body count towards the failures, so a host can still answer
            // with a bodiless error. With the value 1 the first body fails and the next is
            // created.
            if (content && runtime().failing_responses > 0) {
                --runtime().failing_responses;
                return E_OUTOFMEMORY;
            }
            // The body is read only after the handler has returned, when the host may have
            // released its own reference.
            if (content) content->lpVtbl->AddRef(content);
            *out = &(new Response{{&response_table}, status, reason ? reason : L"", headers ? headers : L"", content})
                        ->iface;
            return S_OK;
        };
        t.add_BrowserProcessExited = [](ICoreWebView2Environment11*, ICoreWebView2BrowserProcessExitedEventHandler* h,
                                        EventRegistrationToken* token) {
            keep(runtime().browser_exited, h, token);
            return S_OK;
        };
        t.get_FailureReportFolderPath = [](ICoreWebView2Environment11*, LPWSTR* out) {
            *out = co_copy(runtime().report_folder);
            // The answer depends on the folder set through fake_webview2_report_folder.
            return runtime().report_folder.empty() ? E_FAIL : S_OK;
        };
        return t;
    }();
    return ICoreWebView2Environment11{&table};
}();

// Completes the creation of an environment, with either the static object or the failure planned
// for it.
void CALLBACK hand_over_environment(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    auto* waiting = runtime().environment_waiting;
    runtime().environment_waiting = nullptr;
    // Read here and not in the creating call, so a failure set before the timer fires still hits
    // the waiting environment. Clearing it lets the following attempt succeed.
    const HRESULT failure = runtime().fail_next;
    runtime().fail_next = S_OK;
    if (!waiting) return;
    if (FAILED(failure)) {
        // A failed completion carries no environment, so the handler has to test the result before
        // it uses the pointer.
        waiting->lpVtbl->Invoke(waiting, failure, nullptr);
    } else {
        waiting->lpVtbl->Invoke(waiting, S_OK, reinterpret_cast<ICoreWebView2Environment*>(&environment));
    }
}

// --- event arguments ----------------------------------------------------------------------------

struct Request {
    ICoreWebView2WebResourceRequest iface;
    std::wstring uri;
};
// response stays null unless the handler sets one, which is how the request export tells that the
// host did not answer.
struct ResourceArgs {
    ICoreWebView2WebResourceRequestedEventArgs iface;
    Request* request;
    Response* response;
};
// cancel starts as FALSE, so a navigation goes ahead unless the handler stops it.
struct NavigationArgs {
    ICoreWebView2NavigationStartingEventArgs iface;
    std::wstring uri;
    BOOL cancel;
};
struct NewWindowArgs {
    ICoreWebView2NewWindowRequestedEventArgs iface;
    std::wstring uri;
    BOOL handled;
};
// state begins as the default and is what the export returns, so a handler that decides nothing is
// visible to the test.
struct PermissionArgs {
    ICoreWebView2PermissionRequestedEventArgs iface;
    std::wstring uri;
    COREWEBVIEW2_PERMISSION_KIND kind;
    COREWEBVIEW2_PERMISSION_STATE state;
};
struct MessageArgs {
    ICoreWebView2WebMessageReceivedEventArgs iface;
    std::wstring source;
    std::wstring text;
};
struct FocusArgs {
    ICoreWebView2MoveFocusRequestedEventArgs iface;
    COREWEBVIEW2_MOVE_FOCUS_REASON reason;
    BOOL handled;
};
struct FailedArgs {
    ICoreWebView2ProcessFailedEventArgs iface;
    COREWEBVIEW2_PROCESS_FAILED_KIND kind;
};

// Gets from the interface pointer given to a method back to the object around it. This holds
// because iface is the first member of each of these structs.
template <typename Object, typename Interface>
Object* self(Interface* iface) {
    return reinterpret_cast<Object*>(iface);
}

}  // namespace

extern "C" {

// The entry point the host calls. The attempt is logged before any check, so refused attempts
// appear in the log too.
HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    // Remains null without options; utf8() then yields an empty string and CoTaskMemFree accepts
    // null.
    LPWSTR arguments = nullptr;
    if (options) options->lpVtbl->get_AdditionalBrowserArguments(options, &arguments);
    record("CreateEnvironment " + utf8(user_data_folder) + " | " + utf8(arguments));
    CoTaskMemFree(arguments);
    // Options that lack this interface simply give no crash reporting line.
    ICoreWebView2EnvironmentOptions3* reports = nullptr;
    if (options &&
        SUCCEEDED(options->lpVtbl->QueryInterface(options, IID_ICoreWebView2EnvironmentOptions3,
                                                  reinterpret_cast<void**>(&reports)))) {
        BOOL local = FALSE;
        reports->lpVtbl->get_IsCustomCrashReportingEnabled(reports, &local);
        reports->lpVtbl->Release(reports);
        record(std::string("IsCustomCrashReportingEnabled ") + (local ? "1" : "0"));
    }
    if (!handler) return E_POINTER;
    Runtime& state = runtime();
    // NOTE: as the documentation warns, a new environment on a browser process still exiting fails.
    if (state.browser_dying) {
        record("CreateEnvironment refused: the browser process has not exited");
        return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    }
    // The old handlers belong to the former view. Clearing them keeps events from reaching it
    // until the host registers again, and clearing document makes posts to the new view count as
    // too early.
    state.browser_exited = nullptr;
    state.move_focus_requested = nullptr;
    state.document = false;
    state.resource_requested = nullptr;
    state.navigation_starting = nullptr;
    state.new_window_requested = nullptr;
    state.permission_requested = nullptr;
    state.web_message_received = nullptr;
    state.process_failed = nullptr;
    handler->lpVtbl->AddRef(handler);
    state.environment_waiting = handler;
    // With never_completes set the handler is kept but no timer is started, so the host waits for
    // nothing. Clearing the flag later does not start one for that call.
    if (!state.never_completes) SetTimer(nullptr, 0, 0, &hand_over_environment);
    return S_OK;
}

// References the host still holds on the four static objects. Handlers, responses and event
// arguments are not part of the sum.
long fake_webview2_references() {
    return references<ICoreWebView2Environment11>() + references<ICoreWebView2Controller4>() +
           references<ICoreWebView2>() + references<ICoreWebView2Settings5>();
}

// Returns a copy, so lines logged afterwards do not change it. The pointer is good until the next
// call, which overwrites the same string.
const char* fake_webview2_calls() {
    static std::string copy;
    std::lock_guard lock(runtime().mutex);
    copy = runtime().calls;
    return copy.c_str();
}

// Empties the log alone; planned faults, handlers and the document state stay as they are.
void fake_webview2_clear() {
    std::lock_guard lock(runtime().mutex);
    runtime().calls.clear();
}

void fake_webview2_fail_next(long result) { runtime().fail_next = result; }

// Sets a fault by name, and a name it does not know changes nothing. never_completes is a switch,
// while failing_responses is a number that runs down as it is used.
void fake_webview2_fault(const char* fault, long value) {
    const std::string name = fault;
    if (name == "failing_responses") runtime().failing_responses = static_cast<int>(value);
    if (name == "never_completes") runtime().never_completes = value != 0;
}

// Null is taken as no folder.
void fake_webview2_report_folder(const wchar_t* folder) { runtime().report_folder = folder ? folder : L""; }

// Raises a resource request for the address and returns the host's reply. The empty answer comes
// back if the address is outside the filter, no handler is registered or the handler sets no
// response. The result and the strings it points to are static and last until the next call.
const FakeWebResponse* fake_webview2_request(const wchar_t* uri) {
    static FakeWebResponse answer;
    static std::string reason, headers, body;
    answer = FakeWebResponse{};
    std::wstring filter;
    {
        // Copied under the lock, which is let go before the handler runs, because the host's calls
        // from the handler may log and need the same mutex.
        std::lock_guard lock(runtime().mutex);
        filter = runtime().filter;
    }
    // The runtime raises the event only for addresses under a filter ("http://host/*").
    const std::wstring prefix = filter.substr(0, filter.size() - (filter.ends_with(L"*") ? 1 : 0));
    auto* handler = runtime().resource_requested;
    if (filter.empty() || std::wstring(uri).rfind(prefix, 0) != 0 || !handler) return &answer;

    static ICoreWebView2WebResourceRequestVtbl request_table = [] {
        auto t = stub_table<ICoreWebView2WebResourceRequestVtbl, ICoreWebView2WebResourceRequest>(
            {&IID_ICoreWebView2WebResourceRequest});
        t.get_Uri = [](ICoreWebView2WebResourceRequest* This, LPWSTR* out) {
            *out = co_copy(self<Request>(This)->uri);
            return S_OK;
        };
        t.get_Method = [](ICoreWebView2WebResourceRequest*, LPWSTR* out) {
            *out = co_copy(L"GET");
            return S_OK;
        };
        return t;
    }();
    static ICoreWebView2WebResourceRequestedEventArgsVtbl args_table = [] {
        auto t = stub_table<ICoreWebView2WebResourceRequestedEventArgsVtbl, ICoreWebView2WebResourceRequestedEventArgs>(
            {&IID_ICoreWebView2WebResourceRequestedEventArgs});
        t.get_Request = [](ICoreWebView2WebResourceRequestedEventArgs* This, ICoreWebView2WebResourceRequest** out) {
            *out = &self<ResourceArgs>(This)->request->iface;
            return S_OK;
        };
        t.put_Response = [](ICoreWebView2WebResourceRequestedEventArgs* This, ICoreWebView2WebResourceResponse* r) {
            // The cast expects a response made by this runtime's CreateWebResourceResponse.
            self<ResourceArgs>(This)->response = reinterpret_cast<Response*>(r);
            return S_OK;
        };
        t.get_ResourceContext = [](ICoreWebView2WebResourceRequestedEventArgs*,
                                   COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) {
            *context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
            return S_OK;
        };
        return t;
    }();
    Request request{{&request_table}, uri};
    // The arguments live on the stack, so the handler has to set its response before it returns.
    ResourceArgs args{{&args_table}, &request, nullptr};
    handler->lpVtbl->Invoke(handler, &view, &args.iface);
    if (!args.response) return &answer;

    reason = utf8(args.response->reason.c_str());
    headers = utf8(args.response->headers.c_str());
    body.clear();
    if (IStream* content = args.response->content) {
        char buffer[4096];
        ULONG read = 0;
        // Reads from the stream's current position until nothing is left. A body of 10,000 bytes
        // arrives as 4096, 4096 and 1808, and the next read of 0 ends the loop.
        while (SUCCEEDED(content->lpVtbl->Read(content, buffer, sizeof buffer, &read)) && read > 0) {
            body.append(buffer, read);
        }
    }
    // The body goes out with its size because it may hold zero bytes. The pointers refer to the
    // static strings, which is why those are filled first.
    answer = FakeWebResponse{1, args.response->status, reason.c_str(), headers.c_str(), body.data(), body.size()};
    return &answer;
}

// Reports a navigation and returns 1 if the host cancelled it. With no handler registered it goes
// ahead.
int fake_webview2_navigation(const wchar_t* uri) {
    static ICoreWebView2NavigationStartingEventArgsVtbl table = [] {
        auto t = stub_table<ICoreWebView2NavigationStartingEventArgsVtbl, ICoreWebView2NavigationStartingEventArgs>(
            {&IID_ICoreWebView2NavigationStartingEventArgs});
        t.get_Uri = [](ICoreWebView2NavigationStartingEventArgs* This, LPWSTR* out) {
            *out = co_copy(self<NavigationArgs>(This)->uri);
            return S_OK;
        };
        t.put_Cancel = [](ICoreWebView2NavigationStartingEventArgs* This, BOOL cancel) {
            self<NavigationArgs>(This)->cancel = cancel;
            return S_OK;
        };
        return t;
    }();
    NavigationArgs args{{&table}, uri, FALSE};
    if (auto* handler = runtime().navigation_starting) handler->lpVtbl->Invoke(handler, &view, &args.iface);
    // Only a navigation that was let through creates a document; from then on posted messages are
    // delivered, not discarded.
    if (!args.cancel) runtime().document = true;
    return args.cancel ? 1 : 0;
}

// Returns 1 if the host marked the request as handled, and 0 otherwise or without a handler.
int fake_webview2_new_window(const wchar_t* uri) {
    static ICoreWebView2NewWindowRequestedEventArgsVtbl table = [] {
        auto t = stub_table<ICoreWebView2NewWindowRequestedEventArgsVtbl, ICoreWebView2NewWindowRequestedEventArgs>(
            {&IID_ICoreWebView2NewWindowRequestedEventArgs});
        t.get_Uri = [](ICoreWebView2NewWindowRequestedEventArgs* This, LPWSTR* out) {
            *out = co_copy(self<NewWindowArgs>(This)->uri);
            return S_OK;
        };
        t.put_Handled = [](ICoreWebView2NewWindowRequestedEventArgs* This, BOOL handled) {
            self<NewWindowArgs>(This)->handled = handled;
            return S_OK;
        };
        t.put_NewWindow = [](ICoreWebView2NewWindowRequestedEventArgs*, ICoreWebView2*) {
            // Logged so that a test can see a host supplying a window of its own.
            record("put_NewWindow");
            return S_OK;
        };
        return t;
    }();
    NewWindowArgs args{{&table}, uri, FALSE};
    if (auto* handler = runtime().new_window_requested) handler->lpVtbl->Invoke(handler, &view, &args.iface);
    return args.handled ? 1 : 0;
}

// Asks the host about one permission and returns its decision as the enumeration's number.
int fake_webview2_permission(int kind, const wchar_t* uri) {
    static ICoreWebView2PermissionRequestedEventArgsVtbl table = [] {
        auto t = stub_table<ICoreWebView2PermissionRequestedEventArgsVtbl, ICoreWebView2PermissionRequestedEventArgs>(
            {&IID_ICoreWebView2PermissionRequestedEventArgs});
        t.get_Uri = [](ICoreWebView2PermissionRequestedEventArgs* This, LPWSTR* out) {
            *out = co_copy(self<PermissionArgs>(This)->uri);
            return S_OK;
        };
        t.get_PermissionKind = [](ICoreWebView2PermissionRequestedEventArgs* This, COREWEBVIEW2_PERMISSION_KIND* out) {
            *out = self<PermissionArgs>(This)->kind;
            return S_OK;
        };
        t.put_State = [](ICoreWebView2PermissionRequestedEventArgs* This, COREWEBVIEW2_PERMISSION_STATE state) {
            self<PermissionArgs>(This)->state = state;
            return S_OK;
        };
        return t;
    }();
    PermissionArgs args{{&table}, uri, static_cast<COREWEBVIEW2_PERMISSION_KIND>(kind),
                        COREWEBVIEW2_PERMISSION_STATE_DEFAULT};
    if (auto* handler = runtime().permission_requested) handler->lpVtbl->Invoke(handler, &view, &args.iface);
    return args.state;
}

// Delivers a page's message. The source is given separately from the text, so a test can send the
// same text as if from another address.
void fake_webview2_web_message(const wchar_t* source, const wchar_t* text) {
    static ICoreWebView2WebMessageReceivedEventArgsVtbl table = [] {
        auto t = stub_table<ICoreWebView2WebMessageReceivedEventArgsVtbl, ICoreWebView2WebMessageReceivedEventArgs>(
            {&IID_ICoreWebView2WebMessageReceivedEventArgs});
        t.get_Source = [](ICoreWebView2WebMessageReceivedEventArgs* This, LPWSTR* out) {
            *out = co_copy(self<MessageArgs>(This)->source);
            return S_OK;
        };
        t.TryGetWebMessageAsString = [](ICoreWebView2WebMessageReceivedEventArgs* This, LPWSTR* out) {
            *out = co_copy(self<MessageArgs>(This)->text);
            return S_OK;
        };
        return t;
    }();
    MessageArgs args{{&table}, source, text};
    if (auto* handler = runtime().web_message_received) handler->lpVtbl->Invoke(handler, &view, &args.iface);
}

// Returns 1 if the host took the focus over. Unlike the view's events, this one is sent by the
// controller.
int fake_webview2_move_focus_requested(int reason) {
    static ICoreWebView2MoveFocusRequestedEventArgsVtbl table = [] {
        auto t = stub_table<ICoreWebView2MoveFocusRequestedEventArgsVtbl, ICoreWebView2MoveFocusRequestedEventArgs>(
            {&IID_ICoreWebView2MoveFocusRequestedEventArgs});
        t.get_Reason = [](ICoreWebView2MoveFocusRequestedEventArgs* This, COREWEBVIEW2_MOVE_FOCUS_REASON* out) {
            *out = self<FocusArgs>(This)->reason;
            return S_OK;
        };
        t.put_Handled = [](ICoreWebView2MoveFocusRequestedEventArgs* This, BOOL handled) {
            self<FocusArgs>(This)->handled = handled;
            return S_OK;
        };
        return t;
    }();
    FocusArgs args{{&table}, static_cast<COREWEBVIEW2_MOVE_FOCUS_REASON>(reason), FALSE};
    if (auto* handler = runtime().move_focus_requested) {
        handler->lpVtbl->Invoke(handler, reinterpret_cast<ICoreWebView2Controller*>(&controller), &args.iface);
    }
    return args.handled ? 1 : 0;
}

// Reports a failed process. A browser exit goes in two steps, the failure at once and the exit
// from a timer, whereas other kinds raise the failure alone.
void fake_webview2_process_failed(int kind) {
    static ICoreWebView2ProcessFailedEventArgsVtbl table = [] {
        auto t = stub_table<ICoreWebView2ProcessFailedEventArgsVtbl, ICoreWebView2ProcessFailedEventArgs>(
            {&IID_ICoreWebView2ProcessFailedEventArgs});
        t.get_ProcessFailedKind = [](ICoreWebView2ProcessFailedEventArgs* This, COREWEBVIEW2_PROCESS_FAILED_KIND* out) {
            *out = self<FailedArgs>(This)->kind;
            return S_OK;
        };
        return t;
    }();
    FailedArgs args{{&table}, static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(kind)};
    if (kind != COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
        if (auto* handler = runtime().process_failed) handler->lpVtbl->Invoke(handler, &view, &args.iface);
        return;
    }
    // The browser's exit is reported after its failure, later, from the thread's message loop.
    runtime().browser_dying = true;
    // Runs while browser_dying is set, so a host that creates its new environment straight from
    // this handler is refused and has to wait for the exit event.
    if (auto* handler = runtime().process_failed) handler->lpVtbl->Invoke(handler, &view, &args.iface);
    SetTimer(nullptr, 0, 0, [](HWND, UINT, UINT_PTR timer, DWORD) {
        KillTimer(nullptr, timer);
        // Cleared before the exit handler is called, so that handler may create the new
        // environment itself.
        runtime().browser_dying = false;
        record("BrowserProcessExited");
        // Looked up when the timer fires, so a handler registered after the failure was reported
        // is still called.
        if (auto* exited = runtime().browser_exited) {
            exited->lpVtbl->Invoke(exited, reinterpret_cast<ICoreWebView2Environment*>(&environment), nullptr);
        }
    });
}

}  // extern "C"
