#pragma once
// The log's files under the user's state folder ($XDG_STATE_HOME, usually ~/.local/state):
// com.kalemo.desktop/kalemo.log and kalemo.log.1 before it, the folder 0700, the files 0600.
#include <string>

#include "core/support_log.hpp"

namespace kalemo::linux_os {

class PosixLogFiles final : public LogFiles {
public:
    explicit PosixLogFiles(std::string folder);
    ~PosixLogFiles() override;
    std::size_t size() override;
    void append(std::string_view bytes) override;
    void rotate() override;
    std::string read_all() override;

private:
    void open();
    std::string current_, before_;
    int fd_ = -1;
};

// The state folder of the program (made when missing).
std::string log_folder();

}  // namespace kalemo::linux_os
