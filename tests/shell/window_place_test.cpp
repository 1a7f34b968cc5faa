// Where the window opens: the saved place while its title strip is on a monitor, clamped to that
// monitor, and centred on the primary monitor once it is not; and the place kept as it changes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "core/window_place.hpp"
#include "fakes.hpp"

namespace kalemo {
namespace {

using namespace std::chrono_literals;

constexpr int min_width = 380, min_height = 560;
// Two monitors side by side, the primary on the left with a panel along its bottom.
const std::vector<Rect> two_monitors{{0, 0, 1920, 1040}, {1920, 0, 1280, 1024}};
const std::vector<Rect> primary_only{{0, 0, 1920, 1040}};
const std::vector<Rect> small_screen{{0, 0, 1024, 768}};

struct PlaceCase {
    const char* what;
    WindowPlace saved;
    std::vector<Rect> monitors;
    Rect opened;
};

void PrintTo(const PlaceCase& c, std::ostream* out) { *out << c.what; }

class OpeningFrame : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(OpeningFrame, OpensWhereTheTitleStripCanBeReachedElseCentredOnThePrimary) {
    const auto& c = GetParam();
    const auto opened = opening_frame(c.saved, c.monitors, min_width, min_height);
    ASSERT_TRUE(opened.has_value());
    const Rect& r = *opened;
    EXPECT_EQ(r, c.opened) << r.x << "," << r.y << " " << r.width << "x" << r.height;
}

INSTANTIATE_TEST_SUITE_P(Places, OpeningFrame, ::testing::Values(
    PlaceCase{"on the primary", {{100, 50, 480, 820}}, two_monitors, {100, 50, 480, 820}},
    PlaceCase{"on the second monitor", {{2500, 100, 480, 820}}, two_monitors, {2500, 100, 480, 820}},
    PlaceCase{"the second monitor unplugged", {{2500, 100, 480, 820}}, primary_only, {720, 110, 480, 820}},
    PlaceCase{"the resolution lowered under it", {{1300, 800, 480, 820}}, small_screen, {272, 0, 480, 768}},
    PlaceCase{"hanging off the right edge with its strip still on", {{1800, 100, 480, 820}}, primary_only,
              {1800, 100, 480, 820}},
    PlaceCase{"only a sliver of the strip on the monitor", {{1860, 100, 480, 820}}, primary_only,
              {720, 110, 480, 820}},
    PlaceCase{"the strip above the top of every monitor", {{100, -60, 480, 820}}, primary_only,
              {720, 110, 480, 820}},
    PlaceCase{"taller than the monitor it is on", {{100, 0, 480, 1400}}, primary_only, {100, 0, 480, 1040}},
    PlaceCase{"a monitor smaller than the page's minimum keeps the minimum", {{0, 0, 480, 820}, 20, 30, 10, 15},
              {{{0, 0, 800, 500}}}, {0, 0, 480, 590}},
    PlaceCase{"gone, on a monitor smaller than the page's minimum", {{3000, 0, 480, 820}, 20, 30, 10, 15},
              {{{0, 0, 800, 500}}}, {160, 0, 480, 590}},
    PlaceCase{"a saved size below the minimum grows to it", {{10, 10, 200, 200}, 20, 30, 10, 15}, primary_only,
              {10, 10, 400, 590}},
    PlaceCase{"a monitor left of and above the primary", {{-1500, -900, 480, 820}},
              {{{0, 0, 1920, 1040}, {-1920, -1080, 1920, 1080}}}, {-1500, -900, 480, 820}}),
    [](const ::testing::TestParamInfo<PlaceCase>& param_info) {
        std::string name = param_info.param.what;
        std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
        return name;
    });

TEST(OpeningFrame, NothingSavedOrNoMonitorKnownLeavesTheDefault) {
    EXPECT_EQ(opening_frame(std::nullopt, two_monitors, min_width, min_height), std::nullopt);
    EXPECT_EQ(opening_frame(WindowPlace{{0, 0, 480, 820}}, {}, min_width, min_height), std::nullopt);
}

TEST(WindowPlaceFile, ReadsBackWhatItWroteAndRefusesDamagedFiles) {
    const WindowPlace place{{-1500, 40, 492, 836}, 52, 56, 26, 20, true};
    EXPECT_EQ(read_window_place(window_place_text(place)), place);
    for (const char* damaged : {"", "{", "[]", "{\"x\":1}",
                                R"({"x":1,"y":2,"genislik":0,"yukseklik":3,"kenar_genislik":0,"kenar_yukseklik":0,"kenar_sol":0,"kenar_ust":0,"ustte":false})",
                                R"({"x":1,"y":2,"genislik":10,"yukseklik":3,"kenar_genislik":0,"kenar_yukseklik":0,"kenar_sol":0,"kenar_ust":0,"ustte":1})",
                                R"({"x":1e9,"y":2,"genislik":10,"yukseklik":3,"kenar_genislik":0,"kenar_yukseklik":0,"kenar_sol":0,"kenar_ust":0,"ustte":false})",
                                R"({"x":1,"y":2,"genislik":10,"yukseklik":3,"kenar_genislik":2,"kenar_yukseklik":0,"kenar_sol":3,"kenar_ust":0,"ustte":false})",
                                R"({"x":"1","y":2,"genislik":10,"yukseklik":3,"kenar_genislik":0,"kenar_yukseklik":0,"kenar_sol":0,"kenar_ust":0,"ustte":false})"}) {
        EXPECT_EQ(read_window_place(damaged), std::nullopt) << damaged;
    }
}

TEST(WindowPlaceKeeper, ADragIsWrittenOnceSettledThePinAtOnceAndTheRestAtExit) {
    testing::FakeScheduler clock;
    testing::RecordingSink page;
    std::vector<WindowPlace> written;
    WindowPlaceKeeper keeper(clock, WindowPlace{{0, 0, 480, 820}, 0, 0, false},
                             [&](const WindowPlace& place) { written.push_back(place); }, page, 500ms);
    EXPECT_THAT(page.events, ::testing::IsEmpty()) << "an unpinned start tells the page nothing";

    for (int step = 1; step <= 5; ++step) {
        keeper.moved(WindowPlace{{step * 10, step * 5, 480, 820}});
        clock.advance(100ms);
    }
    EXPECT_THAT(written, ::testing::IsEmpty());
    clock.advance(400ms);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].frame, (Rect{50, 25, 480, 820}));

    keeper.pinned(true);
    ASSERT_EQ(written.size(), 2u);
    EXPECT_TRUE(written[1].pinned);
    ASSERT_EQ(page.events.size(), 1u);
    EXPECT_EQ(page.events[0].name, "pencere-ustte");
    EXPECT_EQ(page.events[0].payload, true);
    EXPECT_EQ(written[1].frame, (Rect{50, 25, 480, 820}));

    keeper.moved(WindowPlace{{60, 25, 480, 820}});
    keeper.flush();
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[2].frame.x, 60);
    // Nothing changed since: neither the late timer nor another exit writes again.
    clock.advance(1s);
    keeper.flush();
    EXPECT_EQ(written.size(), 3u);
}

TEST(WindowPlaceKeeper, ATimerDueAfterTheKeeperIsGoneDoesNothing) {
    testing::FakeScheduler clock;
    int writes = 0;
    {
        testing::RecordingSink page;
        WindowPlaceKeeper keeper(clock, {}, [&](const WindowPlace&) { ++writes; }, page);
        keeper.moved(WindowPlace{{1, 2, 480, 820}});
    }
    clock.advance(1s);
    EXPECT_EQ(writes, 0);
}

TEST(WindowPlaceKeeper, ASavedPinIsShownToThePageFromTheStart) {
    testing::FakeScheduler clock;
    testing::RecordingSink page;
    WindowPlace saved{{0, 0, 480, 820}};
    saved.pinned = true;
    WindowPlaceKeeper keeper(clock, saved, {}, page);
    ASSERT_EQ(page.events.size(), 1u);
    EXPECT_EQ(page.events[0].name, "pencere-ustte");
    EXPECT_EQ(page.events[0].payload, true);
}

}  // namespace
}  // namespace kalemo
