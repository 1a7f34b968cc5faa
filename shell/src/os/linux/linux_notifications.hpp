#pragma once
// Desktop notifications through the session's notification daemon (org.freedesktop.Notifications).
#include <gio/gio.h>

#include "core/notifier.hpp"

namespace kalemo::linux_os {

class DesktopNotifier final : public Notifier {
public:
    DesktopNotifier() = default;
    ~DesktopNotifier() override;
    DesktopNotifier(const DesktopNotifier&) = delete;
    DesktopNotifier& operator=(const DesktopNotifier&) = delete;
    void notify(const std::string& title, const std::string& body) override;

private:
    GDBusConnection* bus_ = nullptr;
};

}  // namespace kalemo::linux_os
