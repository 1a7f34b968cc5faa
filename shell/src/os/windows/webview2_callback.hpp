/*
 * Wraps C++ functions as the COM callback objects that WebView2 calls, and converts strings
 * between its UTF-16 and the program's UTF-8. Each alias below ties one SDK interface to its id
 * and to the argument types of its Invoke. make builds such an object from a function and returns
 * it in a ComPtr; the SDK takes references of its own, and the function lives until the last one
 * is released. The string helpers differ in ownership: take frees what it is given, while co_copy
 * allocates memory that its receiver must free.
 */
#pragma once
// The WebView2 SDK's callback interfaces answered with functions, and the SDK's strings in and out.
#include <windows.h>

#include <wrl/client.h>

#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "WebView2.h"
#include "os/windows/com_object.hpp"
#include "os/windows/win32_text.hpp"

namespace kalemo::win32 {

using Microsoft::WRL::ComPtr;

// One COM object answering one of the SDK's callback interfaces with a function.
template <typename Interface, const IID& interface_id, typename... Args>
class Callback final : public ComObject<Callback<Interface, interface_id, Args...>, Interface, interface_id> {
public:
    // std::function needs a copyable target, so a lambda that captures a unique_ptr does not
    // compile here.
    explicit Callback(std::function<HRESULT(Args...)> function) : function_(std::move(function)) {}

    // Args must match the interface's own Invoke exactly; otherwise `override` stops the build.
    // The function's HRESULT goes back to the SDK unchanged.
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return function_(args...); }

private:
    // Whatever it captures is held until the object's last Release, so capturing a ComPtr to
    // something that itself holds this callback would make a cycle.
    std::function<HRESULT(Args...)> function_;
};

using EnvironmentCreated = Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                    IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                                    ICoreWebView2Environment*>;
using ControllerCreated = Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                   IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                                   ICoreWebView2Controller*>;
using ResourceRequested = Callback<ICoreWebView2WebResourceRequestedEventHandler,
                                   IID_ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                                   ICoreWebView2WebResourceRequestedEventArgs*>;
using NavigationStarting = Callback<ICoreWebView2NavigationStartingEventHandler,
                                    IID_ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                    ICoreWebView2NavigationStartingEventArgs*>;
using NewWindowRequested = Callback<ICoreWebView2NewWindowRequestedEventHandler,
                                    IID_ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                                    ICoreWebView2NewWindowRequestedEventArgs*>;
using PermissionRequested = Callback<ICoreWebView2PermissionRequestedEventHandler,
                                     IID_ICoreWebView2PermissionRequestedEventHandler, ICoreWebView2*,
                                     ICoreWebView2PermissionRequestedEventArgs*>;
using MessageReceived = Callback<ICoreWebView2WebMessageReceivedEventHandler,
                                 IID_ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                                 ICoreWebView2WebMessageReceivedEventArgs*>;
using ProcessFailed = Callback<ICoreWebView2ProcessFailedEventHandler, IID_ICoreWebView2ProcessFailedEventHandler,
                               ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>;
using BrowserExited = Callback<ICoreWebView2BrowserProcessExitedEventHandler,
                               IID_ICoreWebView2BrowserProcessExitedEventHandler, ICoreWebView2Environment*,
                               ICoreWebView2BrowserProcessExitedEventArgs*>;
using MoveFocusRequested = Callback<ICoreWebView2MoveFocusRequestedEventHandler,
                                    IID_ICoreWebView2MoveFocusRequestedEventHandler, ICoreWebView2Controller*,
                                    ICoreWebView2MoveFocusRequestedEventArgs*>;
using ScriptAdded = Callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                             IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>;

// C is one of the aliases above; F is anything its std::function accepts.
template <typename C, typename F>
ComPtr<C> make(F function) {
    ComPtr<C> object;
    // Attach takes over the one reference the object is created with. Assigning the raw pointer
    // would count a second, and the object would never be deleted.
    object.Attach(new C(std::move(function)));
    return object;
}

// Asks `object` for another interface. The result is empty when `object` is null or does not
// answer `id`, so test it before use. T must be the interface that `id` names, since the cast
// through void** hides a mismatch from the compiler.
template <typename T>
ComPtr<T> query(IUnknown* object, const IID& id) {
    ComPtr<T> result;
    if (object) object->QueryInterface(id, reinterpret_cast<void**>(result.GetAddressOf()));
    return result;
}

// For strings whose receiver frees them with CoTaskMemFree. The size includes the ending zero:
// "ab" takes (2 + 1) * 2 = 6 bytes with Windows' two-byte wchar_t. Gives null when the allocation
// fails.
inline LPWSTR co_copy(const std::wstring& text) {
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (copy) memcpy(copy, text.c_str(), bytes);
    return copy;
}

// A string the SDK handed over (CoTaskMem), as UTF-8; the memory is freed.
inline std::string take(LPWSTR text) {
    // Null and text that does not convert both become an empty string. The result is a copy, so
    // freeing `text` next is fine, and CoTaskMemFree accepts null.
    std::string result = text ? to_utf8(text).value_or("") : "";
    CoTaskMemFree(text);
    return result;
}

// Text that does not convert gives an empty string, which the caller cannot tell from empty input.
inline std::wstring wide(std::string_view text) { return to_utf16(text).value_or(L""); }

}  // namespace kalemo::win32
