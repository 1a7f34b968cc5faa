#pragma once
// The transfer's receipt on Linux: the target's focused element read over AT-SPI, the accessibility
// bus that GTK, Qt, Chromium, Firefox and LibreOffice all speak. Programs show their tree only while
// the session's accessibility is on; the program switches it on for the session when it starts
// (org.a11y.Status IsEnabled), as a screen reader does. Window thread only.
#include "core/delivery.hpp"

namespace kalemo::linux_os {

class AtspiFields final : public FieldReader {
public:
    AtspiFields();
    std::optional<FocusedField> focused_field(const Program& program) override;

private:
    bool ready_ = false;
};

}  // namespace kalemo::linux_os
