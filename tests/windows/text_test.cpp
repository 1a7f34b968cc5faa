// UTF-8 and UTF-16 conversion as the clipboard and process code rely on it.
#include <gtest/gtest.h>

#include "os/windows/win32_text.hpp"

using kalemo::win32::to_utf16;
using kalemo::win32::to_utf8;
using namespace std::string_literals;

TEST(Win32Text, TurkishAndLineFeedsSurviveTheRoundTrip) {
    const std::string samples[] = {"", "Öykü: sağ alt çeyrekte ağrı.\n\nİ ı Ş ş Ğ ğ", "emoji 🩺 and NUL\0end"s};
    for (const std::string& text : samples) {
        auto wide = to_utf16(text);
        ASSERT_TRUE(wide) << text;
        EXPECT_EQ(to_utf8(*wide), text);
    }
    EXPECT_EQ(*to_utf16("İ"), L"\u0130");
    EXPECT_EQ(to_utf16("a\nb")->size(), 3u);  // no carriage returns added
}

TEST(Win32Text, BrokenInputIsRefusedNotPatched) {
    EXPECT_FALSE(to_utf16("\xC3"));               // truncated sequence
    EXPECT_FALSE(to_utf16("a\xFF" "b"));          // byte that never starts a character
    EXPECT_FALSE(to_utf8(std::wstring(1, wchar_t(0xD800))));  // lone surrogate
}
