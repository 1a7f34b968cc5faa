#pragma once
// One program per user: the first start holds a lock in the user's runtime folder and listens on a
// socket beside it; a later start asks it, through that socket, to bring its window forward.
#include <filesystem>
#include <functional>
#include <memory>

namespace kalemo::linux_os {

class SingleInstance {
public:
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // The guard of the first start, or nothing when another start holds it (that one has then
    // been asked to come forward). Where no lock can be made the program runs unguarded.
    static std::unique_ptr<SingleInstance> claim(const std::filesystem::path& folder);

    // Called on the main loop each time a later start asks; set once the window exists.
    void on_raise(std::function<void()> raise);
    // A later start knocked on the socket.
    void answer();

private:
    SingleInstance(int lock, int listener, std::filesystem::path socket);

    int lock_ = -1;
    int listener_ = -1;
    unsigned source_ = 0;
    std::filesystem::path socket_;
    std::function<void()> raise_;
};

}  // namespace kalemo::linux_os
