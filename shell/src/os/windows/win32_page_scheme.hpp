#pragma once
// The page origin http://kalemo.localhost: every request under it is answered from the compiled-in
// page table, so nothing of the page's origin reaches the network.
#include <string_view>

#include "WebView2.h"
#include "core/page_table.hpp"

namespace kalemo::win32 {

inline constexpr std::string_view page_origin = "http://kalemo.localhost";

// Adds the origin's filter and the handler that answers it. `environment` creates the responses and
// must outlive `view`'s handlers (the host closes the controller before releasing it).
void serve_page_origin(ICoreWebView2* view, ICoreWebView2Environment* environment, PageTable pages);

}  // namespace kalemo::win32
