// The receipt's reader on Windows: a read that does not come back never holds the window thread,
// and the system's UI Automation, where it exists, reads an edit control's text.
#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <thread>

#include "os/windows/win32_fields.hpp"
#include "test_support.hpp"

namespace kalemo {
namespace {

const Program this_program{Program::By::process, GetCurrentProcessId()};

// A read that waits for the test to let it go, counting the reads begun and ended.
struct HeldRead {
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> begun = 0;
    std::atomic<int> ended = 0;
    ~HeldRead() { CloseHandle(release); }

    win32::UiaFields::Start start() {
        return [this]() -> win32::UiaFields::Read {
            return [this](const Program&) -> std::optional<FocusedField> {
                ++begun;
                WaitForSingleObject(release, INFINITE);
                ++ended;
                return FocusedField{.editable = true, .text = "Ateş yok"};
            };
        };
    }
};

TEST(UiaFields, AReadThatDoesNotComeBackAnswersNothingAndIsNotAskedAgainUntilItHas) {
    HeldRead held;
    win32::UiaFields fields(held.start());
    ASSERT_TRUE(fields.ready());

    // The program does not answer: the window thread gets nothing, and gets it again at once
    // without a second read piling up behind the first.
    EXPECT_EQ(fields.focused_field(this_program), std::nullopt);
    EXPECT_EQ(held.begun.load(), 1);
    EXPECT_EQ(fields.focused_field(this_program), std::nullopt);
    EXPECT_EQ(held.begun.load(), 1);
    EXPECT_EQ(held.ended.load(), 0);

    // Once it has answered (its late answer dropped), the next look reads again.
    SetEvent(held.release);
    EXPECT_TRUE(testing::pump_until([&] { return held.ended.load() == 1; }));
    std::optional<FocusedField> field;
    EXPECT_TRUE(testing::pump_until([&] { return (field = fields.focused_field(this_program)).has_value(); }));
    EXPECT_TRUE(field->editable);
    EXPECT_EQ(field->text, "Ateş yok");
}

TEST(UiaFields, WithoutUiAutomationTheReaderIsNotReadyAndReadsNothing) {
    win32::UiaFields fields([]() -> win32::UiaFields::Read { return nullptr; });
    EXPECT_FALSE(fields.ready());
    EXPECT_EQ(fields.focused_field(this_program), std::nullopt);
}

// Wine 8 registers no CUIAutomation class (and its UiaNodeFromFocus and UiaNodeFromHandle are
// stubs): there the system's reader does not exist, and a transfer is "sent, not confirmed". Where
// it exists, the focused edit control is read as it is.
TEST(UiaFields, TheSystemReaderReadsTheFocusedEditControlWhereUiAutomationExists) {
    testing::EditWindow target;
    SetWindowTextW(target.edit(), L"Ateş yok");
    auto fields = win32::ui_automation_fields();
    if (!fields) {
        std::cout << "no UI Automation client here: no receipt\n";
        return;
    }
    // The edit control's owner is this thread: it answers UI Automation's questions while it waits.
    auto read_for = [&](const Program& program) {
        std::optional<FocusedField> field;
        std::atomic<bool> done = false;
        std::thread reader([&] {
            field = fields->focused_field(program);
            done = true;
        });
        testing::pump_until([&] { return done.load(); });
        reader.join();
        return field;
    };
    const auto field = read_for(this_program);
    ASSERT_TRUE(field);
    EXPECT_TRUE(field->editable);
    EXPECT_EQ(field->text, "Ateş yok");
    EXPECT_EQ(read_for({Program::By::process, GetCurrentProcessId() + 4}), std::nullopt);
}

}  // namespace
}  // namespace kalemo
