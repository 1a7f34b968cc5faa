#pragma once
// The physician's settings file under %LOCALAPPDATA%\Kalemo (the user's own folder, which only the
// user and the system may read): written beside itself, flushed and moved over with write-through.
#include <string>

#include "core/user_settings.hpp"

namespace kalemo::win32 {

class Win32SettingsFile final : public SettingsFile {
public:
    explicit Win32SettingsFile(std::wstring path) : path_(std::move(path)) {}
    Read read() override;
    std::optional<std::string> replace(std::string_view bytes) override;
    std::string where() const override;

private:
    std::wstring path_;
};

// %LOCALAPPDATA%\Kalemo\ayarlar.json; empty when the folder is unknown.
std::wstring user_settings_path();

}  // namespace kalemo::win32
