#pragma once
// The application context: the configuration of the window `main` and the compiled-in page files.
// Built once at start-up, on its own thread.
#include <optional>
#include <string>

#include "core/page_table.hpp"

namespace kalemo {

struct WindowConfig {
    std::string label = "main";
    std::string title = "Kalemo";
    std::string content = "index.html";
    int width = 440;  // logical pixels, inner size
    int height = 780;
    int min_width = 380;
    int min_height = 560;
    bool centred = true;
    bool decorated = false;  // the page draws its own title bar
    bool resizable = true;
    bool maximizable = false;
};

struct Context {
    WindowConfig main_window;
    PageTable pages;
};

// Checks the page table and returns the context; an error text when the table cannot serve the page.
struct ContextResult {
    std::optional<Context> context;
    std::string error;
};
ContextResult build_context(PageTable pages);

// Whether the web view may show this address: only documents of the page origin itself.
bool navigation_allowed(std::string_view uri, std::string_view page_origin);

}  // namespace kalemo

namespace kalemo {

// "scheme://authority" of an absolute URI; empty when it has none.
std::string origin_of(std::string_view uri);

}  // namespace kalemo
