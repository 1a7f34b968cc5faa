// The Win32 clipboard: Turkish text and line feeds unchanged, the private-content formats on a
// paste, another process holding the clipboard, and the paste's restore against a newer copy.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "core/hbys_paste.hpp"
#include "helper_process.hpp"
#include "os/windows/win32_clipboard.hpp"
#include "test_support.hpp"

namespace kalemo {
namespace {

using namespace std::chrono_literals;

// The clipboard's text as the shell reads it back.
std::optional<std::string> text_of(Clipboard& clipboard) {
    auto read = clipboard.read_text();
    if (!read) return std::nullopt;
    return read->text;
}

struct ClipboardFixture : ::testing::Test {
    testing::WatchedScheduler scheduler;
    win32::Win32Clipboard clipboard{scheduler};

    // What the clipboard holds, as another program would read it.
    static bool has_format(const wchar_t* name) {
        if (!OpenClipboard(nullptr)) return false;
        const bool present = IsClipboardFormatAvailable(RegisterClipboardFormatW(name)) != FALSE;
        CloseClipboard();
        return present;
    }
    static DWORD format_value(const wchar_t* name) {
        DWORD value = 0xFFFFFFFF;
        if (!OpenClipboard(nullptr)) return value;
        if (HANDLE data = GetClipboardData(RegisterClipboardFormatW(name))) {
            if (const auto* bytes = static_cast<const DWORD*>(GlobalLock(data))) value = *bytes;
            GlobalUnlock(data);
        }
        CloseClipboard();
        return value;
    }
};

TEST_F(ClipboardFixture, TurkishTextWithLineFeedsGoesRoundTrip) {
    const std::string text = "Şikâyet: öksürük, ığdır\n\nİlaç: günde 2×1";
    ASSERT_EQ(clipboard.set_text(text, Sensitivity::normal), std::nullopt);
    EXPECT_EQ(text_of(clipboard), text);
    ASSERT_EQ(clipboard.set_text("", Sensitivity::normal), std::nullopt);
    EXPECT_EQ(text_of(clipboard), "");
}

TEST_F(ClipboardFixture, PatientTextIsKeptOutOfHistoryAndCloudButOtherTextIsNot) {
    ASSERT_EQ(clipboard.set_text("Tanı: pnömoni", Sensitivity::secret), std::nullopt);
    EXPECT_TRUE(has_format(win32::exclude_from_monitoring_format));
    EXPECT_EQ(format_value(win32::history_format), 0u);
    EXPECT_EQ(format_value(win32::cloud_format), 0u);
    EXPECT_EQ(text_of(clipboard), "Tanı: pnömoni");

    ASSERT_EQ(clipboard.set_text("eski metin", Sensitivity::normal), std::nullopt);
    EXPECT_FALSE(has_format(win32::history_format));
    EXPECT_FALSE(has_format(win32::exclude_from_monitoring_format));
}

TEST_F(ClipboardFixture, AClipboardHeldByAnotherProcessIsRetriedSixTimesThenRefused) {
    ASSERT_EQ(clipboard.set_text("önceki", Sensitivity::normal), std::nullopt);
    // Another process opens the clipboard and holds it until the event `release` is set.
    struct Holder {
        std::unique_ptr<win32::Win32ChildProcess> process;
        HANDLE release;
        void let_go() const {
            SetEvent(release);
            if (process) process->wait();
            CloseHandle(release);
        }
    };
    auto hold = [] {
        HANDLE held = CreateEventW(nullptr, TRUE, FALSE, L"KalemoTestClipboardHeld");
        HANDLE release = CreateEventW(nullptr, TRUE, FALSE, L"KalemoTestClipboardRelease");
        auto process = testing::start_helper("--hold-clipboard KalemoTestClipboardRelease");
        if (!process) return Holder{nullptr, release};
        const HANDLE either[] = {held, process->process_handle()};
        EXPECT_EQ(WaitForMultipleObjects(2, either, FALSE, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0))
            << "the helper ended without the clipboard";
        CloseHandle(held);
        return Holder{std::move(process), release};
    };

    // Held throughout: refused after its retries (6 × 5 ms) with the exact text, clipboard unchanged.
    Holder holder = hold();
    const auto started = std::chrono::steady_clock::now();
    const auto error = clipboard.set_text("yeni", Sensitivity::secret);
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(error, ClipboardError::busy);
    EXPECT_EQ(clipboard_error_text(*error),
              "The native clipboard is not accessible due to being held by another party.");
    EXPECT_GE(waited, 25ms);
    holder.let_go();
    EXPECT_EQ(text_of(clipboard), "önceki");

    // Let go during the retries (once the first refusal has paused them): the text is placed.
    holder = hold();
    scheduler.before_next_sleep = [&] { holder.let_go(); };
    EXPECT_EQ(clipboard.set_text("yeni", Sensitivity::secret), std::nullopt);
    EXPECT_FALSE(scheduler.before_next_sleep) << "the clipboard was placed without a retry";
    EXPECT_EQ(text_of(clipboard), "yeni");
}

// Keys that go nowhere, with this process in front: the paste's clipboard handling is what is under
// test here.
struct NoKeys final : KeyInjector {
    void send(std::span<const KeyStroke>) override { ++sent; }
    void type_text(std::u32string_view) override {}
    void end_typing() override {}
    std::optional<Program> focused_program() override {
        return Program{Program::By::process, GetCurrentProcessId()};
    }
    std::atomic<int> sent = 0;
};

// Another program reads the clipboard as a paste does: open under its window, ask for the text.
std::optional<std::wstring> read_as(HWND window) {
    if (!OpenClipboard(window)) return std::nullopt;
    std::optional<std::wstring> text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) text = chars;
        GlobalUnlock(data);
    }
    CloseClipboard();
    return text;
}

// The paste's timers run on detached threads after a test has ended, so what they reach is never
// freed. Its read deadline and restores are held: the test runs the restores once the clipboard is
// as it wants it, and a busy machine that reads late does not fail the paste.
struct PasteParts {
    PasteParts() {
        for (const Millis delay : {paste_read_timeout, clipboard_restore_delay, clipboard_restore_limit})
            scheduler.hold(delay);
    }
    testing::WatchedScheduler scheduler;
    win32::Win32Clipboard clipboard{scheduler};
    NoKeys keys;
    HbysPaster paster{clipboard, keys, scheduler};
};

TEST_F(ClipboardFixture, APasteIsRenderedWhenReadCarriesTheExclusionMarksAndThePreviousTextComesBack) {
    testing::EditWindow target;
    auto& parts = *new PasteParts;
    HbysPaster& paster = parts.paster;
    ASSERT_EQ(parts.clipboard.set_text("hekimin metni", Sensitivity::normal), std::nullopt);

    std::atomic<bool> answered = false;
    std::optional<CommandError> error;
    paster.paste("Bulgular: ral yok", [&](HbysPaster::Outcome outcome) {
        error = std::move(outcome.error);
        answered = true;
    });
    EXPECT_TRUE(has_format(win32::exclude_from_monitoring_format));
    EXPECT_EQ(format_value(win32::history_format), 0u);
    EXPECT_EQ(format_value(win32::cloud_format), 0u);
    EXPECT_TRUE(testing::pump_until([&] { return parts.keys.sent.load() == 1; }));
    // Another program asking first (a clipboard tool, twice) finds no text; the refused render is not
    // kept as an empty answer: the text stays promised, and the HBYS's read still renders.
    const std::filesystem::path other = testing::temp_file("clipboard-reader.txt");
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto reader = testing::start_helper("--read-clipboard " + other.string());
        ASSERT_TRUE(reader);
        reader->wait();
        EXPECT_EQ(testing::read_file(other), "<nothing>");
        EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    }
    EXPECT_FALSE(answered) << "nothing of the HBYS has read the text yet";
    EXPECT_EQ(read_as(target.edit()), L"Bulgular: ral yok");
    EXPECT_TRUE(testing::pump_until([&] { return answered.load(); }));
    EXPECT_EQ(error, std::nullopt);
    EXPECT_EQ(parts.scheduler.run_held(clipboard_restore_delay), 1) << "one restore for the one read";
    EXPECT_EQ(text_of(parts.clipboard), "hekimin metni");
    EXPECT_FALSE(has_format(win32::history_format));

    // A copy made after the read stays, whichever restore comes due.
    answered = false;
    paster.paste("Plan: kontrol", [&](HbysPaster::Outcome) { answered = true; });
    EXPECT_TRUE(testing::pump_until([&] { return parts.keys.sent.load() == 2; }));
    EXPECT_EQ(read_as(target.edit()), L"Plan: kontrol");
    EXPECT_TRUE(testing::pump_until([&] { return answered.load(); }));
    ASSERT_EQ(parts.clipboard.set_text("sonradan kopyalanan", Sensitivity::normal), std::nullopt);
    EXPECT_EQ(parts.scheduler.run_held(clipboard_restore_delay), 1);
    EXPECT_EQ(parts.scheduler.run_held(clipboard_restore_limit), 2);
    EXPECT_EQ(text_of(parts.clipboard), "sonradan kopyalanan");
}

TEST_F(ClipboardFixture, KopyalaCarriesTheExclusionMarksAndIsEmptiedAtExit) {
    auto& parts = *new PasteParts;
    HbysPaster& paster = parts.paster;
    testing::EditWindow target;
    ASSERT_EQ(paster.copy("Tanı: pnömoni"), std::nullopt);
    // Rendered only for the program in front; a reader without a window cannot be named.
    EXPECT_EQ(read_as(nullptr), std::nullopt);
    EXPECT_EQ(read_as(target.edit()), L"Tanı: pnömoni");
    EXPECT_TRUE(has_format(win32::exclude_from_monitoring_format));
    EXPECT_EQ(format_value(win32::history_format), 0u);
    EXPECT_EQ(format_value(win32::cloud_format), 0u);
    paster.finish();
    EXPECT_EQ(read_as(target.edit()), std::nullopt);
}

TEST_F(ClipboardFixture, TextGoesWithTheTurkishLocale) {
    ASSERT_EQ(clipboard.set_text("ğ ş ı İ", Sensitivity::normal), std::nullopt);
    ASSERT_TRUE(OpenClipboard(nullptr));
    LCID locale = 0;
    if (HANDLE data = GetClipboardData(CF_LOCALE)) {
        if (const auto* value = static_cast<const LCID*>(GlobalLock(data))) locale = *value;
        GlobalUnlock(data);
    }
    CloseClipboard();
    EXPECT_EQ(locale, win32::turkish_locale);
}

}  // namespace
}  // namespace kalemo
