// Keystrokes, hot keys and the focus question against real Wine windows.
// NOTE: Wine has no system-wide key grab: a hot key fires only for key events that reach a Wine
// window, so these tests type into a focused Wine window. Keys pressed in other programs are
// covered only on Windows itself.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "core/hbys_paste.hpp"
#include "core/shortcuts.hpp"
#include "os/windows/win32_clipboard.hpp"
#include "os/windows/win32_focus.hpp"
#include "os/windows/win32_hotkeys.hpp"
#include "os/windows/win32_keys.hpp"
#include "test_support.hpp"

namespace kalemo {
namespace {

using namespace std::chrono_literals;

void send_key(WORD vk, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    SendInput(1, &input, sizeof input);
}

TEST(Win32Keys, ThePastePutsTheTextIntoTheFocusedEditControlAndAnswersOnceItWasRead) {
    testing::EditWindow target;
    ASSERT_EQ(GetFocus(), target.edit());
    // The paste's timers run on detached threads after the test has ended: its parts are never freed.
    // Its read deadline is held, so that a busy machine that reads late does not fail the paste.
    struct Parts {
        Parts() { scheduler.hold(paste_read_timeout); }
        testing::WatchedScheduler scheduler;
        win32::Win32Clipboard clipboard{scheduler};
        win32::SendInputKeys keys;
        HbysPaster paster{clipboard, keys, scheduler};
    };
    auto& [scheduler, clipboard, keys, paster] = *new Parts;
    ASSERT_EQ(clipboard.set_text("hekimin metni", Sensitivity::normal), std::nullopt);

    // The text is rendered only when the edit control asks for it, and that read is the answer.
    std::atomic<bool> answered = false;
    std::optional<CommandError> error;
    paster.paste("Muayene: batın rahat, defans yok", [&](HbysPaster::Outcome outcome) {
        error = std::move(outcome.error);
        answered = true;
    });
    const std::wstring expected = L"Muayene: batın rahat, defans yok";
    EXPECT_TRUE(testing::pump_until([&] { return target.text() == expected && answered; }));
    EXPECT_EQ(target.text(), expected);
    EXPECT_TRUE(answered);
    EXPECT_EQ(error, std::nullopt);
    EXPECT_FALSE(GetAsyncKeyState(VK_CONTROL) & 0x8000);  // Ctrl was let go again
    EXPECT_TRUE(testing::pump_until([&] {
        const auto read = clipboard.read_text();
        return read && read->text == "hekimin metni";
    }));
}

TEST(Win32Keys, TheKeysCarryScanCodesAfterReleasingHeldModifiers) {
    const KeyStroke ctrl_v[] = {{InjectedKey::control, false}, {InjectedKey::v, false}, {InjectedKey::v, true},
                                {InjectedKey::control, true}};
    const WORD held[] = {VK_LSHIFT, VK_RMENU};
    const auto inputs = win32::key_inputs(ctrl_v, held);
    ASSERT_EQ(inputs.size(), 6u);
    const struct {
        WORD key;
        bool up;
    } expected[] = {{VK_LSHIFT, true}, {VK_RMENU, true}, {VK_CONTROL, false}, {'V', false}, {'V', true},
                    {VK_CONTROL, true}};
    for (size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(inputs[i].type, static_cast<DWORD>(INPUT_KEYBOARD));
        EXPECT_EQ(inputs[i].ki.wVk, expected[i].key);
        EXPECT_EQ((inputs[i].ki.dwFlags & KEYEVENTF_KEYUP) != 0, expected[i].up);
        EXPECT_EQ(inputs[i].ki.wScan, MapVirtualKeyW(expected[i].key, MAPVK_VK_TO_VSC));
        EXPECT_NE(inputs[i].ki.wScan, 0) << "remote sessions forward scan codes";
    }
    EXPECT_TRUE(inputs[1].ki.dwFlags & KEYEVENTF_EXTENDEDKEY) << "right Alt";
}

TEST(Win32Keys, KeysGoToAProcessOfHigherIntegrityAreRefusedInTurkish) {
    const DWORD medium = SECURITY_MANDATORY_MEDIUM_RID;
    const DWORD high = SECURITY_MANDATORY_HIGH_RID;
    using Level = win32::ForegroundLevel;
    const struct {
        std::optional<DWORD> own;
        Level target;
        bool refused;
    } cases[] = {
        {medium, {Level::known, high}, true},      {medium, {Level::access_denied}, true},
        {medium, {Level::known, medium}, false},   {high, {Level::known, high}, false},
        {medium, {Level::known, SECURITY_MANDATORY_LOW_RID}, false},
        {medium, {Level::unknown}, false},         {std::nullopt, {Level::known, high}, false},
    };
    for (const auto& c : cases) {
        const auto refusal = win32::injection_refusal(c.own, c.target);
        EXPECT_EQ(refusal.has_value(), c.refused) << c.target.kind << " " << c.target.level;
        if (refusal) {
            EXPECT_EQ(*refusal, win32::elevated_target_text);
        }
    }
    // Under Wine every process runs at one level: our own window in front is never refused.
    testing::EditWindow target;
    EXPECT_EQ(win32::SendInputKeys().refusal(), std::nullopt);
    EXPECT_TRUE(win32::integrity_level(GetCurrentProcess()).has_value());
}

TEST(Win32Hotkeys, F9GivesOnePressWhileHeldAndF8sReleaseIsFoundBySampling) {
    testing::EditWindow focused;
    win32::Win32Hotkeys hotkeys;
    testing::WatchedScheduler scheduler;
    std::mutex lock;
    std::vector<std::string> events;
    ShortcutFacility facility(hotkeys, scheduler, [&](const ShortcutEvent& event) {
        std::lock_guard guard(lock);
        events.push_back(std::string(event.role == KeyRole::transfer ? "F8" : "F9") +
                         (event.state == KeyState::pressed ? " down" : " up"));
    });
    auto seen = [&] {
        std::lock_guard guard(lock);
        return events;
    };
    ASSERT_EQ(facility.register_key(KeyRole::transfer, default_transfer_key), std::nullopt);
    ASSERT_EQ(facility.register_key(KeyRole::dictation, default_dictation_key), std::nullopt);

    // NOTE: Wine delivers a WM_HOTKEY for every auto-repeat despite MOD_NOREPEAT; the facility
    // still makes one press of them, as it must for any system that repeats.
    // The system posts a key's WM_HOTKEY as the key is sent: once the messages posted so far are
    // dispatched, every repeat has been seen.
    send_key(VK_F9, false);
    send_key(VK_F9, false);
    send_key(VK_F9, false);
    testing::pump_posted();
    EXPECT_EQ(seen(), (std::vector<std::string>{"F9 down"}));
    send_key(VK_F9, true);
    testing::pump_until([&] { return seen().size() == 2; });

    send_key(VK_F8, false);
    testing::pump_until([&] { return seen().size() == 3; });
    const int samples = scheduler.finished();
    testing::pump_until([&] { return scheduler.finished() >= samples + 3; });
    EXPECT_EQ(seen().size(), 3u);  // still held after several samples: no release yet
    send_key(VK_F8, true);
    testing::pump_until([&] { return seen().size() == 4; });
    EXPECT_EQ(seen(), (std::vector<std::string>{"F9 down", "F9 up", "F8 down", "F8 up"}));

    // With Shift held the registration (no modifiers) does not match.
    send_key(VK_SHIFT, false);
    send_key(VK_F8, false);
    send_key(VK_F8, true);
    send_key(VK_SHIFT, true);
    testing::pump_posted();
    EXPECT_EQ(seen().size(), 4u);
}

TEST(Win32Hotkeys, AKeyTakenByAnotherWindowIsRefusedWithTheSystemsText) {
    win32::Win32Hotkeys holder, late;
    ASSERT_EQ(holder.grab(default_transfer_key), std::nullopt);
    const auto refused = late.grab(default_transfer_key);
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->find(" (os error 1409)"), std::string::npos) << *refused;  // hot key already registered
}

// A chosen key another window holds is refused and the old key keeps working; a key given up is
// free for the other window at once.
TEST(Win32Hotkeys, AChosenKeyHeldElsewhereKeepsTheOldAndAKeyGivenUpIsFreeAtOnce) {
    testing::EditWindow focused;
    win32::Win32Hotkeys ours, other;
    testing::WatchedScheduler scheduler;
    std::mutex lock;
    std::vector<ShortcutEvent> events;
    ShortcutFacility facility(ours, scheduler, [&](const ShortcutEvent& event) {
        std::lock_guard guard(lock);
        events.push_back(event);
    });
    auto count = [&] {
        std::lock_guard guard(lock);
        return events.size();
    };
    const KeyChord chord = *parse_key("Ctrl+Alt+F10");
    ASSERT_EQ(other.grab(chord), std::nullopt);
    ASSERT_EQ(facility.register_key(KeyRole::transfer, default_transfer_key), std::nullopt);
    const auto refused = facility.register_key(KeyRole::transfer, chord);
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->find(" (os error 1409)"), std::string::npos) << *refused;
    EXPECT_EQ(facility.key(KeyRole::transfer), default_transfer_key);
    send_key(VK_F8, false);
    send_key(VK_F8, true);
    testing::pump_until([&] { return count() == 2; });

    other.release(chord);
    ASSERT_EQ(facility.register_key(KeyRole::transfer, chord), std::nullopt);
    EXPECT_EQ(other.grab(default_transfer_key), std::nullopt) << "F8 given back";
    other.release(default_transfer_key);
}

TEST(Win32Focus, TheFocusQuestionIsAnsweredFromAnotherThread) {
    testing::EditWindow ours;
    auto ask = [](HWND window) {
        std::optional<bool> answer;
        std::thread([&] { answer = win32::window_has_focus(window); }).join();
        return answer;
    };
    EXPECT_EQ(ask(ours.frame()), true);  // the focus is on its edit control, a child

    testing::EditWindow other;
    EXPECT_EQ(ask(ours.frame()), false);
    EXPECT_EQ(ask(other.frame()), true);
    EXPECT_EQ(ask(nullptr), std::nullopt);
}

}  // namespace
}  // namespace kalemo
