// The typing route against real Wine windows: the input records of the Unicode keys, and the note
// typed into a multi-line edit control without the clipboard.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>

#include "core/typed_transfer.hpp"
#include "os/windows/win32_keys.hpp"
#include "test_support.hpp"

namespace kalemo {
namespace {

TEST(Win32Typing, EachCharacterIsAUnicodeKeyAndALineBreakIsEnterAfterTheHeldModifiersAreLetGo) {
    const WORD held[] = {VK_RSHIFT};
    const auto inputs = win32::text_inputs(U"ğ\n\U0001F600", held);
    const struct {
        WORD vk;
        WORD scan;
        DWORD flags;
    } expected[] = {
        {VK_RSHIFT, static_cast<WORD>(MapVirtualKeyW(VK_RSHIFT, MAPVK_VK_TO_VSC)), KEYEVENTF_KEYUP},
        {0, 0x011f, KEYEVENTF_UNICODE},
        {0, 0x011f, KEYEVENTF_UNICODE | KEYEVENTF_KEYUP},
        {VK_RETURN, static_cast<WORD>(MapVirtualKeyW(VK_RETURN, MAPVK_VK_TO_VSC)), 0},
        {VK_RETURN, static_cast<WORD>(MapVirtualKeyW(VK_RETURN, MAPVK_VK_TO_VSC)), KEYEVENTF_KEYUP},
        // Beyond the BMP: its two UTF-16 units, each down and up.
        {0, 0xd83d, KEYEVENTF_UNICODE},
        {0, 0xd83d, KEYEVENTF_UNICODE | KEYEVENTF_KEYUP},
        {0, 0xde00, KEYEVENTF_UNICODE},
        {0, 0xde00, KEYEVENTF_UNICODE | KEYEVENTF_KEYUP},
    };
    ASSERT_EQ(inputs.size(), std::size(expected));
    for (size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(inputs[i].type, static_cast<DWORD>(INPUT_KEYBOARD));
        EXPECT_EQ(inputs[i].ki.wVk, expected[i].vk);
        EXPECT_EQ(inputs[i].ki.wScan, expected[i].scan);
        EXPECT_EQ(inputs[i].ki.dwFlags, expected[i].flags);
    }
}

TEST(Win32Typing, TheNoteIsTypedIntoAMultiLineEditControlAndTheClipboardIsNotTouched) {
    const HWND frame = CreateWindowExW(0, L"STATIC", L"HBYS", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 400, 200,
                                       nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    const HWND edit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_WANTRETURN, 10, 10,
                                      360, 150, frame, nullptr, GetModuleHandleW(nullptr), nullptr);
    SetForegroundWindow(frame);
    SetFocus(edit);
    testing::pump_until([&] { return GetForegroundWindow() == frame && GetFocus() == edit; });
    const auto text_of = [edit] {
        std::wstring text(static_cast<size_t>(GetWindowTextLengthW(edit)) + 1, L'\0');
        text.resize(static_cast<size_t>(GetWindowTextW(edit, text.data(), static_cast<int>(text.size()))));
        return text;
    };
    // The typing's steps run on detached threads after the test has ended: its parts are never freed.
    struct Parts {
        testing::WatchedScheduler scheduler;
        win32::SendInputKeys keys;
        TypedTransfer typist{keys, scheduler, nullptr};
    };
    auto& [scheduler, keys, typist] = *new Parts;
    const DWORD clipboard_before = GetClipboardSequenceNumber();

    // Longer than one chunk, so that the focus is looked at between chunks too.
    const std::string note = "Çocuk hastada öksürük, ateş ve boğaz ağrısı var; genel durumu iyi, bilinci açık.\n"
                             "Harfler: ç ğ ı İ ö ş ü Ç Ğ Ö Ş Ü \xf0\x9f\x98\x80";
    const std::wstring expected = L"Çocuk hastada öksürük, ateş ve boğaz ağrısı var; genel durumu iyi, bilinci açık.\r\n"
                                  L"Harfler: ç ğ ı İ ö ş ü Ç Ğ Ö Ş Ü \U0001F600";
    std::atomic<bool> answered = false;
    std::optional<CommandError> error;
    typist.type(note, [&](HbysPaster::Outcome outcome) {
        error = std::move(outcome.error);
        answered = true;
    });
    EXPECT_TRUE(testing::pump_until([&] { return answered && text_of() == expected; }));
    EXPECT_EQ(text_of(), expected);
    EXPECT_EQ(error, std::nullopt);
    EXPECT_EQ(GetClipboardSequenceNumber(), clipboard_before) << "the clipboard was never opened to write";
    DestroyWindow(frame);
}

}  // namespace
}  // namespace kalemo
