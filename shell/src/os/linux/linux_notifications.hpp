#pragma once
// Desktop notifications through the session's notification daemon (org.freedesktop.Notifications).
#include "core/notifier.hpp"

namespace kalemo::linux_os {

class DesktopNotifier final : public Notifier {
public:
    void notify(const std::string& title, const std::string& body) override;
};

}  // namespace kalemo::linux_os
