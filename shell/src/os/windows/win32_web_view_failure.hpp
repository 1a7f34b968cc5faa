#pragma once
// Why the web view could not be created, told apart for the physician and for IT: the runtime is
// missing, its data folder cannot be used, it never answered, or something else, always with the code.
#include <windows.h>

#include <chrono>
#include <string>

namespace kalemo::win32 {

enum class WebViewFailureKind { runtime_missing, data_folder_unusable, no_answer, other };

struct WebViewFailure {
    WebViewFailureKind kind = WebViewFailureKind::other;
    std::string line;     // the start-up line's detail (ASCII, as the line is)
    std::wstring notice;  // the same in Turkish for a physician without standard error
};

// The runtime's own creation result, as its documentation names the cases.
WebViewFailureKind kind_of_creation_failure(HRESULT result);

// `bound` is the wait that ran out, for `no_answer`.
WebViewFailure web_view_failure(WebViewFailureKind kind, HRESULT result, std::chrono::seconds bound = {});

}  // namespace kalemo::win32
