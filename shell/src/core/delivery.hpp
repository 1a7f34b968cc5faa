#pragma once
// The delivery receipt of a transfer: the target's focused element before the keys and after its
// read, as the accessibility interface shows it, judged against the text that was pasted.
#include <cstddef>
#include <optional>
#include <string>

#include "core/clipboard.hpp"

namespace kalemo {

// The element that has the keyboard focus inside a program.
struct FocusedField {
    bool editable = false;
    std::string text;  // UTF-8
    bool single_line = false;  // an entry, whose Enter submits or moves on rather than breaking the line
};

// The accessibility interface of the desktop (AT-SPI, UI Automation).
class FieldReader {
public:
    virtual ~FieldReader() = default;
    // The focused element of `program`; nothing when the program shows no accessible tree (or none
    // that answers in time). Window thread; bounded by the platform's own call timeout.
    virtual std::optional<FocusedField> focused_field(const Program& program) = 0;
};

enum class Delivery {
    confirmed,      // the pasted text is in the focused field
    partial,        // only its first `arrived` characters are (a length limit)
    not_delivered,  // not a text field, or its text did not change
    unknown,        // the program shows no accessibility: sent, not confirmed
};

struct Receipt {
    Delivery delivery = Delivery::unknown;
    std::size_t arrived = 0;  // characters of the pasted text found, without white space
    std::size_t sent = 0;
    friend bool operator==(const Receipt&, const Receipt&) = default;
};

// Whether `after` shows the paste, against `before`. White space is left out of the comparison:
// a single-line field drops line breaks and an editor may turn them into paragraphs.
Receipt judge_delivery(const std::optional<FocusedField>& before, const std::optional<FocusedField>& after,
                       const std::string& pasted);

// Whether the field has changed since `before`, so that the receipt can be judged without waiting more.
bool field_changed(const std::optional<FocusedField>& before, const std::optional<FocusedField>& after);

}  // namespace kalemo
