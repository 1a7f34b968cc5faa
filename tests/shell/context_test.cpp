/*
 * Checks the rules that decide which addresses the window may show, how an origin is cut out of an
 * address, and that a context is built only when the page set has an index page.
 */
#include <gtest/gtest.h>

#include "core/context.hpp"

namespace kalemo {
namespace {

// Matching the origin as a prefix is not enough: after it the address must end or go on with a
// slash, question mark or hash. A dot or a port makes it another origin.
TEST(Navigation, OnlyThePageOriginIsShown) {
    const struct {
        const char* uri;
        bool allowed;
    } cases[] = {
        {"kalemo://localhost/index.html", true},
        {"kalemo://localhost/", true},
        {"kalemo://localhost", true},
        {"kalemo://localhost/index.html#top", true},
        {"kalemo://localhost?x=1", true},
        {"kalemo://localhost.example/index.html", false},
        {"kalemo://localhost:8080/index.html", false},
        {"kalemo://other/index.html", false},
        {"file:///home/hekim/rapor.pdf", false},
        {"http://127.0.0.1:47821/", false},
        {"https://example.com/", false},
        {"about:blank", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(navigation_allowed(c.uri, "kalemo://localhost"), c.allowed) << c.uri;
}

// An address without a scheme-and-host part gives an empty string.
TEST(Navigation, OriginOfAnAddress) {
    EXPECT_EQ(origin_of("kalemo://localhost/index.html"), "kalemo://localhost");
    EXPECT_EQ(origin_of("http://kalemo.localhost/a?b#c"), "http://kalemo.localhost");
    EXPECT_EQ(origin_of("kalemo://localhost"), "kalemo://localhost");
    EXPECT_EQ(origin_of("about:blank"), "");
    EXPECT_EQ(origin_of(""), "");
}

TEST(Context, NeedsAnIndexPage) {
    // One page that is not the index, then no pages: both must give no context.
    const PageFile without_index[] = {{"/style.css", nullptr, 0, 0}};
    EXPECT_FALSE(build_context(without_index).context);
    EXPECT_FALSE(build_context({}).context);

    const auto built = build_context(compiled_pages());
    ASSERT_TRUE(built.context) << built.error;
    const WindowConfig& w = built.context->main_window;
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.title, "Kalemo");
    EXPECT_EQ(std::tie(w.width, w.height, w.min_width, w.min_height), std::make_tuple(440, 780, 380, 560));
}

}  // namespace
}  // namespace kalemo
