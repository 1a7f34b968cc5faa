// The POSIX process layer with the supervisor's rules, against the purpose-built child program.
#if defined(__linux__) && defined(KALEMO_HAVE_OS_LAYER)
#include <gmock/gmock.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "core/backend.hpp"
#include "os/linux/linux_process.hpp"

namespace kalemo {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::Not;

// Returns the lines without their newlines. A file that cannot be opened gives an empty list, so a
// child that never wrote it shows up as a failed expectation.
std::vector<std::string> read_lines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The real process system, with the executable's folder moved to a scratch folder that holds
// backend/kalemo-backend.
class ScratchInstall final : public ProcessSystem {
public:
    // The pid keeps test processes running side by side apart, and the counter keeps installs
    // within one process apart.
    ScratchInstall() {
        dir = fs::temp_directory_path() / ("kalemo-supervisor-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::create_directories(dir);
    }
    ~ScratchInstall() override { fs::remove_all(dir); }

    // Puts the test child where the supervisor looks for the service, under the service's own file
    // name. Tests of a failing start leave this call out.
    void install_child() {
        fs::create_directories(dir / "backend");
        fs::copy_file(KALEMO_TEST_CHILD, dir / "backend" / service_executable);
    }
    std::optional<fs::path> executable_dir() override { return dir; }
    unsigned long current_process_id() override { return real.current_process_id(); }
    // Adds to the real environment the child's flags and a parent pid that is wrong on purpose,
    // which the supervisor has to replace. The flags are read at this call, so a test must set
    // them before it starts the backend.
    std::vector<std::string> environment() override {
        auto env = real.environment();
        env.push_back("TEST_CHILD_FLAGS=" + flags);
        env.push_back("KALEMO_PARENT_PID=inherited");
        return env;
    }
    // Starts a real process; only the folder and the environment are altered by this class.
    SpawnResult create(const fs::path& program, const std::vector<std::string>& environment) override {
        return real.create(program, environment);
    }

    linux_os::PosixProcessSystem real;
    fs::path dir;
    std::string flags;
    static inline int counter = 0;
};

TEST(LinuxSupervisor, TheServiceGetsTheShellsEnvironmentWithItsPidAndItsWorkingDirectory) {
    ScratchInstall install;
    install.install_child();
    const auto env_file = install.dir / "env";
    const auto cwd_file = install.dir / "cwd";
    // Both files lie in the scratch folder, so they vanish with the install and must be read
    // before it goes out of scope.
    install.flags = "--print-environment " + env_file.string() + " --print-cwd " + cwd_file.string();
    std::ostringstream errors;
    Backend backend(backend_baslat(install, errors));
    ASSERT_TRUE(backend.holds_child()) << errors.str();
    // It ends by itself once it has written both files; left unreaped, so that the stop below
    // finds a stale record and must neither fail nor hang.
    siginfo_t ended{};
    // WNOWAIT blocks until the child has ended but leaves it as a zombie, so its record is still
    // there for the supervisor to collect. A signal may interrupt the wait, hence the retry on
    // EINTR.
    while (::waitid(P_ALL, 0, &ended, WEXITED | WNOWAIT) == -1 && errno == EINTR) {
    }

    const auto env = read_lines(env_file);
    // The supervisor's value must be this process's pid, and the planted one must be gone
    // altogether: with two entries of one name, which of them a program sees would depend on how
    // it looks it up.
    EXPECT_THAT(env, Contains("KALEMO_PARENT_PID=" + std::to_string(::getpid())));
    EXPECT_THAT(env, Not(Contains("KALEMO_PARENT_PID=inherited")));
    EXPECT_THAT(env, Contains("TEST_CHILD_FLAGS=" + install.flags));
    // The child inherits the working directory of this process; it is not moved to the folder of
    // its executable.
    EXPECT_EQ(read_lines(cwd_file), std::vector<std::string>{fs::current_path().string()});
    // Stopping a child that has already ended has to clear the record and write nothing to the
    // error stream.
    backend_durdur(backend);
    EXPECT_FALSE(backend.holds_child());
    EXPECT_EQ(errors.str(), "");
}

TEST(LinuxSupervisor, StopEndsARunningServiceBeforeItReturns) {
    ScratchInstall install;
    install.install_child();
    // The flags take effect in order, so the cwd file would appear only after a full minute. Its
    // absence below shows that the child was ended in its sleep.
    install.flags = "--sleep 60000 --print-cwd " + (install.dir / "cwd").string();
    std::ostringstream errors;
    Backend backend(backend_baslat(install, errors));
    ASSERT_TRUE(backend.holds_child());
    backend_durdur(backend);
    // With WNOHANG, waitpid gives 0 for a child still running and a pid for one that ended
    // unreaped. Only when no child is left at all does it give -1.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "the service was left running or unwaited for";
    EXPECT_FALSE(fs::exists(install.dir / "cwd"));  // it never got past its sleep
}

// The end is reported on the main loop as it happens, the child stays unreaped until its status is
// asked for, and a released record reports nothing.
TEST(LinuxSupervisor, TheEndOfTheServiceIsReportedOnTheMainLoopAtOnce) {
    ScratchInstall install;
    install.install_child();
    install.flags = "--sleep 60000";
    // A loop of the test's own, so that nothing an earlier test left on the default one runs here.
    GMainContext* loop = g_main_context_new();
    g_main_context_push_thread_default(loop);
    std::ostringstream errors;
    auto child = backend_baslat(install, errors);
    ASSERT_NE(child, nullptr) << errors.str();
    int reports = 0;
    ASSERT_TRUE(child->watch_exit([&reports] { ++reports; }));
    while (g_main_context_iteration(loop, FALSE)) {
    }
    EXPECT_EQ(reports, 0);

    child->kill();
    while (reports == 0) g_main_context_iteration(loop, TRUE);
    EXPECT_EQ(child->exit_status(), 128 + SIGKILL);

    auto released = backend_baslat(install, errors);
    ASSERT_NE(released, nullptr);
    ASSERT_TRUE(released->watch_exit([&reports] { ++reports; }));
    released->kill();
    released->wait();
    released.reset();
    while (g_main_context_iteration(loop, FALSE)) {
    }
    EXPECT_EQ(reports, 1);
    g_main_context_pop_thread_default(loop);
    g_main_context_unref(loop);
}

TEST(LinuxSupervisor, AFailedStartNamesThePathAndTheSystemsError) {
    // Each case prepares a fresh install in its own way and names the system error the start must
    // report.
    struct Case {
        const char* what;
        std::function<void(ScratchInstall&)> prepare;
        std::string error;
    };
    const Case cases[] = {
        {"no backend folder", [](ScratchInstall&) {}, "No such file or directory (os error 2)"},
        {"not executable",
            [](ScratchInstall& i) {
                // The file exists but has no execute bit, so the start fails with error 13 instead
                // of the error 2 of a missing file. The temporary stream closes at the end of its
                // statement, before the permissions change.
                fs::create_directories(i.dir / "backend");
                std::ofstream(i.dir / "backend" / service_executable) << "not a program";
                fs::permissions(i.dir / "backend" / service_executable, fs::perms::owner_read | fs::perms::owner_write);
            },
            "Permission denied (os error 13)"},
    };
    for (const auto& c : cases) {
        ScratchInstall install;
        c.prepare(install);
        std::ostringstream errors;
        // A failed start returns null and explains itself only on the stream. The whole message is
        // compared, including the path tried and the final newline.
        EXPECT_EQ(backend_baslat(install, errors), nullptr) << c.what;
        EXPECT_EQ(errors.str(), "Kalemo backend baslatilamadi (" + (install.dir / "backend" / service_executable).string() +
                                    "): " + c.error + "\n")
            << c.what;
    }
}

}  // namespace
}  // namespace kalemo
#endif
