#pragma once
// Where the window `main` opens: the place the physician left it (position, size and pin, kept per
// user), unless that place is no longer on any monitor (a monitor unplugged, a resolution changed),
// when it opens centred on the primary monitor. Rectangles are the window's frame in the platform's
// desktop coordinates; the frame's margin around the page (GTK's shadow) is kept beside it, so that
// the page never gets less than its minimum and a platform that places the page, not the frame,
// puts it back exactly.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/scheduler.hpp"
#include "core/shell_api.hpp"

namespace kalemo {

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};

struct WindowPlace {
    Rect frame;
    int margin_width = 0, margin_height = 0;  // the frame less the page
    int margin_left = 0, margin_top = 0;      // the frame's corner to the page's
    bool pinned = false;
    bool operator==(const WindowPlace&) const = default;
};

// The saved file: one JSON object. A file that does not read as a place gives nothing.
std::string window_place_text(const WindowPlace& place);
std::optional<WindowPlace> read_window_place(std::string_view text);

// The top of the page that must lie on a monitor for the saved place to count as visible: the
// title bar, by which the physician can take the window.
inline constexpr int title_strip_height = 40;

// The frame to open with. `work_areas` are the monitors' work areas, the primary first. A saved
// place counts when at least `title_strip_height` / 2 of the strip's height and 100 pixels of its
// width (the whole width of a narrower window) lie on one work area: it opens there, its size
// clamped to that area (never below the page's minimum) and, when that made it smaller, moved
// inside it. Otherwise the saved size, clamped to the primary area, is centred there. Without a
// saved place nothing is chosen.
std::optional<Rect> opening_frame(const std::optional<WindowPlace>& saved, std::span<const Rect> work_areas,
                                  int min_page_width, int min_page_height);

// Keeps the place while the physician moves and resizes the window: written once the window has
// stayed put for `settle`, at once when the pin changes, and by `flush` (at exit). The write runs on
// the scheduler's thread, as do the calls. The page shows the pin (`pencere-ustte`): each one set,
// and from the start a saved one it did not set itself.
class WindowPlaceKeeper {
public:
    using Write = std::function<void(const WindowPlace&)>;
    WindowPlaceKeeper(Scheduler& scheduler, WindowPlace start, Write write, EventSink& page,
                      Millis settle = std::chrono::milliseconds(500));
    // The pin is the keeper's own; the rest is the window's now.
    void moved(const WindowPlace& now);
    void pinned(bool on);
    void flush();
    const WindowPlace& place() const { return state_->place; }

private:
    struct State {
        WindowPlace place;
        WindowPlace written;
        unsigned long long moves = 0;
        Write write;
        void save();
    };
    Scheduler& scheduler_;
    EventSink& page_;
    std::shared_ptr<State> state_;
    Millis settle_;
};

}  // namespace kalemo
