#pragma once
// The physician's settings file: written beside itself and renamed over, mode 0600, in a folder
// made 0700 when first written.
#include <string>

#include "core/user_settings.hpp"

namespace kalemo::linux_os {

class PosixSettingsFile final : public SettingsFile {
public:
    explicit PosixSettingsFile(std::string path) : path_(std::move(path)) {}
    Read read() override;
    std::optional<std::string> replace(std::string_view bytes) override;
    std::string where() const override { return path_; }

private:
    std::string path_;
};

}  // namespace kalemo::linux_os
