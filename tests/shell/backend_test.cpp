// The service supervisor's rules, against a fake process system.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "core/backend.hpp"

namespace kalemo {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Checks how the service's environment is built, how backend_baslat starts the service, and how a
// Backend record ends or drops the child it holds. FakeProcessSystem starts nothing: it records
// the program and environment it was given and returns a FakeChild or a preset error. Each
// FakeChild writes its kill, wait and release into a ProcessLog it refers to, so the order of
// those calls can be asserted and the log must outlive the child.
struct ProcessLog {
    std::vector<std::string> calls;
};

class FakeChild final : public ChildProcess {
public:
    FakeChild(ProcessLog& log, std::string name) : log_(log), name_(std::move(name)) {}
    ~FakeChild() override { log_.calls.push_back("release " + name_); }
    void kill() override { log_.calls.push_back("kill " + name_); }
    void wait() override { log_.calls.push_back("wait " + name_); }
    std::optional<int> exit_status() override { return std::nullopt; }
    unsigned long id() const override { return 1; }

private:
    ProcessLog& log_;
    std::string name_;
};

class FakeProcessSystem final : public ProcessSystem {
public:
    std::optional<std::filesystem::path> executable_dir() override { return dir; }
    unsigned long current_process_id() override { return 4242; }
    std::vector<std::string> environment() override { return env; }
    SpawnResult create(const std::filesystem::path& program, const std::vector<std::string>& environment) override {
        // Recorded before the failure check, so an empty created_program means that create was
        // never called.
        created_program = program;
        created_environment = environment;
        if (failure) return *failure;
        return std::make_unique<FakeChild>(log, "child");
    }

    ProcessLog log;
    std::optional<std::filesystem::path> dir = std::filesystem::path("/opt/kalemo");
    std::vector<std::string> env{"HOME=/home/doktor", "LANG=tr_TR.UTF-8"};
    std::optional<OsError> failure;
    std::optional<std::filesystem::path> created_program;
    std::vector<std::string> created_environment;
};

TEST(ServiceEnvironment, SetsTheParentPidReplacingEveryInheritedValue) {
    struct Case {
        std::vector<std::string> inherited;
        std::vector<std::string> expected;
    };
    // In the third case both inherited values, 1 and 2, are dropped, A=b stays, and the new entry
    // goes to the end, leaving a single KALEMO_PARENT_PID with 77. An empty environment still gets
    // the entry.
    const Case cases[] = {
        {{}, {"KALEMO_PARENT_PID=77"}},
        {{"PATH=/usr/bin"}, {"PATH=/usr/bin", "KALEMO_PARENT_PID=77"}},
        {{"KALEMO_PARENT_PID=1", "A=b", "KALEMO_PARENT_PID=2"}, {"A=b", "KALEMO_PARENT_PID=77"}},
        // Only the exact name is ours; a longer name sharing the prefix is someone else's.
        {{"KALEMO_PARENT_PIDS=9"}, {"KALEMO_PARENT_PIDS=9", "KALEMO_PARENT_PID=77"}},
    };
    for (const auto& c : cases) EXPECT_EQ(service_environment(c.inherited, 77), c.expected);
}

TEST(BackendStart, StartsTheServiceBesideTheExecutableWithTheParentPid) {
    FakeProcessSystem system;
    std::ostringstream errors;
    auto child = backend_baslat(system, errors);
    EXPECT_NE(child, nullptr);
    EXPECT_EQ(system.created_program, std::filesystem::path("/opt/kalemo") / "backend" / service_executable);
    EXPECT_THAT(system.created_environment,
        ElementsAre("HOME=/home/doktor", "LANG=tr_TR.UTF-8", "KALEMO_PARENT_PID=4242"));
    EXPECT_EQ(errors.str(), "");
}

TEST(BackendStart, AFailedStartWritesOneLineWithThePathAndTheOsError) {
    FakeProcessSystem system;
    system.failure = OsError{2, "No such file or directory"};
    std::ostringstream errors;
    EXPECT_EQ(backend_baslat(system, errors), nullptr);
    // Built with the path operators rather than written out, because the separator in the message
    // differs between platforms.
    const auto path = (std::filesystem::path("/opt/kalemo") / "backend" / service_executable).string();
    EXPECT_EQ(errors.str(),
        "Kalemo backend baslatilamadi (" + path + "): No such file or directory (os error 2)\n");
}

TEST(BackendStart, AnUnknownExecutableFolderStartsNothingAndSaysNothing) {
    FakeProcessSystem system;
    system.dir.reset();
    std::ostringstream errors;
    EXPECT_EQ(backend_baslat(system, errors), nullptr);
    EXPECT_FALSE(system.created_program.has_value());
    EXPECT_EQ(errors.str(), "");
}

TEST(BackendRecord, StopTerminatesWaitsThenReleasesAndASecondStopDoesNothing) {
    ProcessLog log;
    Backend backend(std::make_unique<FakeChild>(log, "a"));
    backend_durdur(backend);
    EXPECT_THAT(log.calls, ElementsAre("kill a", "wait a", "release a"));
    EXPECT_FALSE(backend.holds_child());
    backend_durdur(backend);
    backend_stop_at_exit(backend);
    // Still three entries: the first stop emptied the record, so neither the second stop nor the
    // exit stop reaches a child.
    EXPECT_EQ(log.calls.size(), 3u);
}

TEST(BackendRecord, TheExitStopTerminatesWithoutWaiting) {
    ProcessLog log;
    Backend backend(std::make_unique<FakeChild>(log, "a"));
    backend_stop_at_exit(backend);
    // Release follows kill directly; the missing wait is the difference from backend_durdur.
    EXPECT_THAT(log.calls, ElementsAre("kill a", "release a"));
}

TEST(BackendRecord, StoringANewResultReleasesTheOldRecordWithoutEndingItsProcess) {
    ProcessLog log;
    Backend backend(std::make_unique<FakeChild>(log, "old"));
    backend.store(std::make_unique<FakeChild>(log, "new"));
    // No kill entry appears: store lets go of the old child and leaves its process running, so a
    // caller that wants it ended must stop it first. Storing null empties the record in the same
    // way.
    EXPECT_THAT(log.calls, ElementsAre("release old"));
    backend.store(nullptr);
    EXPECT_THAT(log.calls, ElementsAre("release old", "release new"));
    EXPECT_FALSE(backend.holds_child());
}

TEST(BackendRecord, AnEmptyRecordHoldsNothingToStop) {
    Backend backend;
    EXPECT_FALSE(backend.holds_child());
    // With no child to act on, both stops must simply return; the test passes when they do.
    backend_durdur(backend);
    backend_stop_at_exit(backend);
}

}  // namespace
}  // namespace kalemo
