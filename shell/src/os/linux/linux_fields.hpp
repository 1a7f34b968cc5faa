#pragma once
// The transfer's receipt on Linux: the target's focused element read over AT-SPI, the accessibility
// bus that GTK, Qt, Chromium, Firefox and LibreOffice all speak. Programs show their tree only while
// the session's accessibility is on; the program switches it on when it starts (org.a11y.Status
// IsEnabled, as a screen reader does) and off again at exit if it was off. Window thread only.
#include <gio/gio.h>

#include "core/delivery.hpp"

namespace kalemo::linux_os {

class AtspiFields final : public FieldReader {
public:
    AtspiFields();
    ~AtspiFields() override;
    AtspiFields(const AtspiFields&) = delete;
    AtspiFields& operator=(const AtspiFields&) = delete;
    std::optional<FocusedField> focused_field(const Program& program) override;

private:
    GDBusConnection* bus_ = nullptr;
    bool switched_on_ = false;
    bool ready_ = false;
};

}  // namespace kalemo::linux_os
