#pragma once
// The log's files under the user's local application data: Kalemo\logs\kalemo.log and
// kalemo.log.1 before it. The folder inherits the profile's protection, which only the user (and
// the system's administrators) may read.
#include <windows.h>

#include <string>

#include "core/support_log.hpp"

namespace kalemo::win32 {

class Win32LogFiles final : public LogFiles {
public:
    explicit Win32LogFiles(std::wstring folder);
    ~Win32LogFiles() override;
    Win32LogFiles(const Win32LogFiles&) = delete;
    Win32LogFiles& operator=(const Win32LogFiles&) = delete;
    std::size_t size() override;
    void append(std::string_view bytes) override;
    void rotate() override;
    std::string read_all() override;

private:
    void open();
    std::wstring current_, before_;
    HANDLE file_ = INVALID_HANDLE_VALUE;
};

// %LOCALAPPDATA%\Kalemo\logs (made when missing); empty where the profile has no such folder.
std::wstring log_folder();

}  // namespace kalemo::win32
