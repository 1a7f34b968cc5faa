#pragma once
// The test-only WebView2 runtime: a DLL named WebView2Loader.dll that exports the loader's entry
// point and implements, from the SDK's own header, the interfaces the host uses. It records what the
// host does as lines of text and raises the runtime's events when a test asks. Its environment and
// controller are handed over through the thread's message queue, as the real runtime does; so are
// the scripts' names and the browser's exit. It counts the references the host holds, discards posts
// made before the first document, and fails as told (faults below).
//
// Recorded lines (UTF-8), among others:
//   CreateEnvironment <user data folder> | <browser arguments>
//   put_Bounds <width> <height>        put_IsVisible <0|1>       put_AllowExternalDrop <0|1>
//   put_AreDevToolsEnabled <0|1>       put_IsZoomControlEnabled   put_IsStatusBarEnabled
//   put_AreBrowserAcceleratorKeysEnabled   put_IsPinchZoomEnabled
//   put_IsGeneralAutofillEnabled   put_IsPasswordAutosaveEnabled   IsCustomCrashReportingEnabled <0|1>
//   AddWebResourceRequestedFilter <uri> <context>   AddScriptToExecuteOnDocumentCreated <length>
//   DocumentScript <the notices script>   RemoveScriptToExecuteOnDocumentCreated <id>
//   Navigate <uri>    Reload    Close    PostWebMessageAsString <thread id> <text>    MoveFocus <reason>
//   BrowserProcessExited    Discarded <text> (posted before the first document, as the runtime drops it)
#include <cstddef>

extern "C" {

struct FakeWebResponse {
    int answered;  // the host set a response
    int status;
    const char* reason;
    const char* headers;  // as the host passed them, "Name: value" lines joined by CRLF
    const char* body;
    size_t body_size;
};

// Pointers stay valid until the next call into the fake.
using FakeCalls = const char* (*)();
using FakeClear = void (*)();
using FakeReferences = long (*)();  // what the host holds of the runtime's objects: 0 once it is gone
using FakeRequest = const FakeWebResponse* (*)(const wchar_t* uri);
using FakeNavigation = int (*)(const wchar_t* uri);        // 1 when the host cancelled it
using FakeNewWindow = int (*)(const wchar_t* uri);         // 1 when the host handled it
using FakePermission = int (*)(int kind, const wchar_t* uri);  // the state the host set
using FakeWebMessage = void (*)(const wchar_t* source, const wchar_t* text);
using FakeProcessFailed = void (*)(int kind);
using FakeMoveFocusRequested = int (*)(int reason);  // 1 when the host handled it
using FakeFailNext = void (*)(long result);  // the next environment creation fails with it
// Faults of the runtime, by name: "failing_responses" N (the next N responses with a body cannot be
// created), "never_completes" 1 (environment creation never calls back).
using FakeFault = void (*)(const char* fault, long value);
using FakeReportFolder = void (*)(const wchar_t* folder);  // the environment's failure report folder

}  // extern "C"
