/*
 * Saves the window's place as text, reads it back with strict checks, and works out from it and
 * the current monitors which frame to open with. While the window is open, the keeper takes in its
 * moves and pin changes and writes a place only when it differs from the last one written. Its
 * state is shared with the delayed saves it schedules, which hold it weakly and so do nothing once
 * the keeper is gone.
 */
#include "core/window_place.hpp"

#include <algorithm>

#include "core/shell_api.hpp"

namespace kalemo {
namespace {

constexpr int strip_width_needed = 100;

// Length shared by two spans, zero when they are apart: 0 to 800 and 700 to 2620 share 100.
int overlap(int start_a, int length_a, int start_b, int length_b) {
    return std::max(0, std::min(start_a + length_a, start_b + length_b) - std::max(start_a, start_b));
}

// Whether the page's title strip (below the frame's top margin) can be reached on `area`.
bool strip_on(const WindowPlace& place, const Rect& area) {
    const Rect& frame = place.frame;
    const int top = frame.y + place.margin_top;
    const int wide = overlap(frame.x, frame.width, area.x, area.width);
    const int high = overlap(top, title_strip_height, area.y, area.height);
    // With no top margin and an area starting at 0, a frame at y = -20 still shows 20 of the
    // strip's 40 pixels and counts; at -21 it does not.
    return wide >= std::min(strip_width_needed, frame.width) && high >= title_strip_height / 2;
}

// Never below the page's minimum, even on a work area smaller than that.
int clamp_length(int length, int area, int minimum) { return std::max(minimum, std::min(length, area)); }

// Pulls the end inside first, then the start: length 800 at 1500 on an area of 0 to 1920 moves to
// 1120. When the length exceeds the area, the outer max wins and the area's start is kept.
int clamp_start(int start, int length, int area_start, int area_length) {
    return std::max(area_start, std::min(start, area_start + area_length - length));
}

}  // namespace

std::string window_place_text(const WindowPlace& place) {
    const Json text{
        {"x", place.frame.x},
        {"y", place.frame.y},
        {"genislik", place.frame.width},
        {"yukseklik", place.frame.height},
        {"kenar_genislik", place.margin_width},
        {"kenar_yukseklik", place.margin_height},
        {"kenar_sol", place.margin_left},
        {"kenar_ust", place.margin_top},
        {"ustte", place.pinned},
    };
    return text.dump() + "\n";
}

std::optional<WindowPlace> read_window_place(std::string_view text) {
    const Json json = Json::parse(text, nullptr, false);
    if (!json.is_object()) return std::nullopt;
    const auto number = [&](const char* name) -> std::optional<int> {
        const auto found = json.find(name);
        if (found == json.end() || !found->is_number_integer()) return std::nullopt;
        // Read wide and checked before narrowing to int; the bound also keeps later sums of saved
        // values far from overflow.
        const auto value = found->get<long long>();
        // Far beyond any desktop: a damaged file, not a place.
        if (value < -100000 || value > 100000) return std::nullopt;
        return static_cast<int>(value);
    };
    const auto x = number("x"), y = number("y"), width = number("genislik"), height = number("yukseklik");
    const auto margin_width = number("kenar_genislik"), margin_height = number("kenar_yukseklik");
    const auto margin_left = number("kenar_sol"), margin_top = number("kenar_ust");
    const auto pinned = json.find("ustte");
    // One missing or mistyped entry discards the whole place, so no part of it is mixed with
    // defaults. The end test must come before the dereference.
    if (!x || !y || !width || !height || !margin_width || !margin_height || !margin_left || !margin_top ||
        pinned == json.end() ||
        !pinned->is_boolean()) {
        return std::nullopt;
    }
    // Margins must be smaller than the frame, so the page keeps at least one pixel, and the left
    // or top share cannot exceed its total.
    if (*width <= 0 || *height <= 0 || *margin_width < 0 || *margin_height < 0 || *margin_width >= *width ||
        *margin_height >= *height || *margin_left < 0 || *margin_top < 0 || *margin_left > *margin_width ||
        *margin_top > *margin_height) {
        return std::nullopt;
    }
    return WindowPlace{{*x, *y, *width, *height}, *margin_width, *margin_height, *margin_left, *margin_top,
                       pinned->get<bool>()};
}

std::optional<Rect> opening_frame(const std::optional<WindowPlace>& saved, std::span<const Rect> work_areas,
                                  int min_page_width, int min_page_height) {
    if (!saved || work_areas.empty()) return std::nullopt;
    // The minimum is the page's but the sizes compared are the frame's, so the margins are added:
    // a page minimum of 400 with margins of 52 needs a frame of 452.
    const int min_width = min_page_width + saved->margin_width;
    const int min_height = min_page_height + saved->margin_height;
    // A window reachable on two monitors takes the first in the list, and is clamped to that one.
    for (const Rect& area : work_areas) {
        if (!strip_on(*saved, area)) continue;
        const int width = clamp_length(saved->frame.width, area.width, min_width);
        const int height = clamp_length(saved->frame.height, area.height, min_height);
        // Where the physician left it; only a frame made smaller for this monitor is moved onto it.
        if (width == saved->frame.width && height == saved->frame.height) return saved->frame;
        // Starts are worked out from the clamped size: a frame 2560 wide at x = 100 on an area of
        // 0 to 1920 becomes 1920 wide at 0.
        return Rect{clamp_start(saved->frame.x, width, area.x, area.width),
                    clamp_start(saved->frame.y, height, area.y, area.height), width, height};
    }
    // No area shows enough of the strip, so the saved position is dropped and the size kept: 800
    // wide on 0 to 1920 opens at 560.
    const Rect& primary = work_areas.front();
    const int width = clamp_length(saved->frame.width, primary.width, min_width);
    const int height = clamp_length(saved->frame.height, primary.height, min_height);
    // A frame larger than the monitor (its minimum) keeps its top left corner, and so its title bar, on it.
    return Rect{std::max(primary.x, primary.x + (primary.width - width) / 2),
                std::max(primary.y, primary.y + (primary.height - height) / 2), width, height};
}

WindowPlaceKeeper::WindowPlaceKeeper(Scheduler& scheduler, WindowPlace start, Write write, EventSink& page,
                                     Millis settle)
    : scheduler_(scheduler),
      page_(page),
      state_(std::make_shared<State>(State{start, start, 0, std::move(write)})),
      settle_(settle) {
    if (start.pinned) page_.notify("pencere-ustte", true);
}

void WindowPlaceKeeper::State::save() {
    // The starting place counts as already written, so a window that was never changed causes no
    // write, even on flush.
    if (place == written) return;
    written = place;
    if (write) write(place);
}

void WindowPlaceKeeper::moved(const WindowPlace& now) {
    WindowPlace& place = state_->place;
    WindowPlace next = now;
    // The window's report does not decide the pin; without this line a move could undo it.
    next.pinned = place.pinned;
    if (next == place) return;
    place = next;
    const auto move = ++state_->moves;
    // A drag reports every step: only the last one, once the window has settled, is written.
    scheduler_.after(settle_, [weak = std::weak_ptr<State>(state_), move] {
        // After three quick moves the counter is 3, so the calls holding 1 and 2 do nothing and
        // the third saves.
        const auto state = weak.lock();
        if (state && state->moves == move) state->save();
    });
}

void WindowPlaceKeeper::pinned(bool on) {
    state_->place.pinned = on;
    // Writes the whole place, including a move that has not settled yet; the call still waiting
    // for that move then finds nothing new.
    state_->save();
    page_.notify("pencere-ustte", on);
}

void WindowPlaceKeeper::flush() { state_->save(); }

}  // namespace kalemo
