#pragma once
// Notifications through the notification area: a balloon (a toast on Windows 10 and 11) from the
// program's icon, added the first time it is needed and removed at exit. Window thread only.
#include <windows.h>

#include "core/notifier.hpp"
#include "os/windows/win32_message_window.hpp"

namespace kalemo::win32 {

class TrayNotifier final : public Notifier {
public:
    TrayNotifier() = default;
    ~TrayNotifier() override;
    TrayNotifier(const TrayNotifier&) = delete;
    TrayNotifier& operator=(const TrayNotifier&) = delete;
    void notify(const std::string& title, const std::string& body) override;

private:
    MessageWindow window_;
    bool added_ = false;
};

}  // namespace kalemo::win32
