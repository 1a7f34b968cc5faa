// The runtime folder and the web view's folders: used or made this user's alone.
#if defined(__linux__) && defined(KALEMO_HAVE_OS_LAYER)
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "os/linux/linux_private_folders.hpp"

namespace kalemo {
namespace {

namespace fs = std::filesystem;

// A temporary folder for one test, removed with all its contents. The pid keeps parallel processes
// apart, the counter several folders within one process.
struct Scratch {
    Scratch() {
        dir = fs::temp_directory_path() / ("kalemo-private-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::create_directories(dir);
    }
    ~Scratch() { fs::remove_all(dir); }
    // The mode is set by a separate chmod because the umask can take bits away at creation; 01777
    // would not come out whole.
    fs::path folder(const char* name, mode_t mode) const {
        const fs::path path = dir / name;
        fs::create_directory(path);
        ::chmod(path.c_str(), mode);
        return path;
    }
    fs::path dir;
    static inline int counter = 0;
};

// Uses lstat, so a link would show its own mode and not its target's. The mask drops the file
// type: 040700 becomes 0700.
mode_t mode_of(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// Another account that can write to the runtime folder could hold the lock (the program would end
// at once, without a word) or answer on the socket: such a folder is refused for a private one.
TEST(RuntimeFolder, OnlyAFolderOfThisUserAloneIsUsedOtherwiseTheFallbackWithALine) {
    Scratch scratch;
    // Neither this folder nor its parent exists yet, so the first refusal below has to create
    // both.
    const fs::path fallback = scratch.dir / "cache" / "kalemo-desktop-run";
    const fs::path own = scratch.folder("own", 0700);
    const fs::path shared = scratch.folder("shared", 01777);
    const fs::path readable = scratch.folder("readable", 0755);
    // The target is a folder that passes by itself, so a refusal here can only come from the link.
    const fs::path link = scratch.dir / "link";
    fs::create_directory_symlink(own, link);
    std::ofstream(scratch.dir / "file") << "x";
    const fs::path others = scratch.folder("others", 0700);
    // Giving a folder away takes root. For an ordinary user it stays their own, and its row below
    // then expects it to be used.
    const bool can_give_away = ::getuid() == 0 && ::chown(others.c_str(), 65534, 65534) == 0;

    const struct {
        fs::path runtime;
        bool used;
    } cases[] = {
        {own, true}, {shared, false}, {readable, false}, {link, false}, {scratch.dir / "file", false},
        {scratch.dir / "missing", false}, {others, !can_give_away},
    };
    for (const auto& c : cases) {
        std::ostringstream errors;
        const fs::path chosen = linux_os::choose_runtime_folder(c.runtime.c_str(), fallback, errors);
        EXPECT_EQ(chosen, c.used ? c.runtime : fallback) << c.runtime;
        // A refusal writes one exact line naming both folders; an accepted folder writes nothing.
        EXPECT_EQ(errors.str(), c.used ? "" : "Kalemo: calisma klasoru " + c.runtime.string() +
                                                 " yalnizca bu kullanicinin degil; " + fallback.string() +
                                                 " kullaniliyor\n")
            << c.runtime;
        if (!c.used) {
            EXPECT_TRUE(linux_os::private_folder(fallback));
        }
    }

    std::ostringstream errors;
    // A null runtime folder also leads to the fallback, but without the line.
    EXPECT_EQ(linux_os::choose_runtime_folder(nullptr, fallback, errors), fallback);
    EXPECT_EQ(errors.str(), "") << "no runtime folder at all is not a fault";
}

TEST(PrivateFolders, TheWebViewsFoldersBecomeThisUsersAlone) {
    Scratch scratch;
    // The tree starts out readable by others at each level, so the modes checked below show that
    // the change reaches nested folders and files.
    const fs::path data = scratch.folder("data", 0755);
    fs::create_directories(data / "storage" / "deep");
    ::chmod((data / "storage").c_str(), 0755);
    std::ofstream(data / "storage" / "local.sqlite") << "x";
    ::chmod((data / "storage" / "local.sqlite").c_str(), 0644);
    linux_os::make_private(data);
    // Nothing exists at this path, so the call must create the folder and its parent as well as
    // restrict it.
    linux_os::make_private(scratch.dir / "new" / "cache");
    EXPECT_EQ(mode_of(data), 0700u);
    EXPECT_EQ(mode_of(data / "storage"), 0700u);
    // Files lose the execute bit too: 0600, where folders need 0700 to be entered.
    EXPECT_EQ(mode_of(data / "storage" / "local.sqlite"), 0600u);
    EXPECT_TRUE(linux_os::private_folder(scratch.dir / "new" / "cache"));
}

}  // namespace
}  // namespace kalemo
#endif
