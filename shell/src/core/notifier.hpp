#pragma once
// The desktop's own notifications (freedesktop notifications, the Windows notification area): they
// show over the HBYS, where the physician is looking, and screen readers read them out.
#include <string>

namespace kalemo {

class Notifier {
public:
    virtual ~Notifier() = default;
    // Shown without waiting for it; a desktop without notifications shows nothing.
    virtual void notify(const std::string& title, const std::string& body) = 0;
};

}  // namespace kalemo
