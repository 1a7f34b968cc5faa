// The delivery receipt's judgement of a field before and after a paste.
#include <gtest/gtest.h>

#include "core/delivery.hpp"

namespace kalemo {
namespace {

// Compares the focused field before and after a paste with the pasted text, and expects a verdict
// together with the number of letters that arrived out of those expected.
TEST(Delivery, JudgesTheFieldAgainstThePastedText) {
    const std::string note = "Tanı: pnömoni\nPlan: antibiyotik";  // 28 letters without white space
    struct Case {
        const char* name;
        std::optional<FocusedField> before;
        std::optional<FocusedField> after;
        Receipt receipt;
    };
    // White space is left out of the count and letters are counted as characters, not bytes:
    // "Tanı: pnöm" has ten characters, of which five and four count, giving 9 of 28. A note
    // already in the field counts as delivered only if the field gained another copy, hence 28 for
    // the doubled note and 0 for the unchanged one.
    const Case cases[] = {
        {"into an empty field", FocusedField{true, ""}, FocusedField{true, note}, {Delivery::confirmed, 28, 28}},
        {"a single-line field drops the line break", FocusedField{true, ""},
            FocusedField{true, "Tanı: pnömoniPlan: antibiyotik"}, {Delivery::confirmed, 28, 28}},
        {"over a selection, between other text", FocusedField{true, "Öykü: SEÇİLİ. Son."},
            FocusedField{true, "Öykü: Tanı: pnömoni\nPlan: antibiyotik. Son."}, {Delivery::confirmed, 28, 28}},
        {"the same note pasted again", FocusedField{true, note}, FocusedField{true, note + "\n" + note},
            {Delivery::confirmed, 28, 28}},
        {"the same note already there and nothing new", FocusedField{true, note}, FocusedField{true, note},
            {Delivery::not_delivered, 0, 28}},
        {"a length limit of ten characters", FocusedField{true, ""}, FocusedField{true, "Tanı: pnöm"},
            {Delivery::partial, 9, 28}},
        {"not a text field", FocusedField{false, ""}, FocusedField{false, ""}, {Delivery::not_delivered, 0, 28}},
        {"the focus moved to a field elsewhere", FocusedField{true, ""}, FocusedField{true, "başka"},
            {Delivery::not_delivered, 0, 28}},
        {"no accessibility", std::nullopt, std::nullopt, {Delivery::unknown, 0, 28}},
        {"accessibility only after the paste", std::nullopt, FocusedField{true, note}, {Delivery::confirmed, 28, 28}},
    };
    for (const auto& c : cases) {
        // A missing look before the paste does not prevent a confirmation, while missing looks on
        // both sides give unknown, not a failure.
        EXPECT_EQ(judge_delivery(c.before, c.after, note), c.receipt) << c.name;
    }
}

}  // namespace
}  // namespace kalemo
