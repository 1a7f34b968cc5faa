// Keeping the service up and telling the page whether the port is ours, on the virtual clock with a
// fake process system and a fake port table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "core/supervisor.hpp"
#include "fakes.hpp"

namespace kalemo {
namespace {

using testing::EmittedEvent;
using testing::FakeScheduler;
using testing::RecordingSink;
using namespace std::chrono_literals;

// One machine: processes that the service can be started as, and who listens on the port.
struct World {
    struct Child final : ChildProcess {
        Child(World& w, unsigned long p) : world(w), pid(p) {}
        ~Child() override { world.watchers.erase(pid); }
        void kill() override { world.end(pid, 1); }
        bool watch_exit(std::function<void()> ended) override {
            if (!world.watchable) return false;
            world.watchers[pid] = std::move(ended);
            return true;
        }
        void wait() override {}
        std::optional<int> exit_status() override {
            auto it = world.ended.find(pid);
            return it == world.ended.end() ? std::nullopt : std::optional<int>(it->second);
        }
        unsigned long id() const override { return pid; }
        World& world;
        unsigned long pid;
    };

    struct Processes final : ProcessSystem {
        explicit Processes(World& w) : world(w) {}
        std::optional<std::filesystem::path> executable_dir() override { return "/opt/kalemo"; }
        unsigned long current_process_id() override { return 7; }
        std::vector<std::string> environment() override { return {}; }
        SpawnResult create(const std::filesystem::path&, const std::vector<std::string>&) override {
            // The number and text reappear in the supervisor's line as "No such file or directory
            // (os error 2)".
            if (world.missing) return OsError{2, "No such file or directory"};
            // The pid is raised before use: with last_pid starting at 100, the first service is
            // 101 and the second 102. Tests name those numbers directly.
            world.started.push_back({++world.last_pid, world.clock.now});
            return std::make_unique<Child>(world, world.last_pid);
        }
        World& world;
    };

    // Counts the listeners on the service port, split into the given child and everyone else.
    // nullopt means that the table could not be read, which differs from a readable table with no
    // listeners.
    std::optional<PortHolders> holders(std::uint16_t port, unsigned long child) const {
        if (port != service_port || unreadable) return std::nullopt;
        PortHolders found;
        // A child of 0 means there is none, so every listener then counts as another program. With
        // listeners 101 and 9999 and child 101 the result is one of each.
        for (unsigned long pid : listeners) (pid == child && child != 0 ? found.child : found.others)++;
        return found;
    }

    struct Start {
        unsigned long pid;
        Millis at;
    };

    void end(unsigned long pid, int status) {
        ended.emplace(pid, status);
        std::erase(listeners, pid);
        if (auto watcher = watchers.extract(pid)) watcher.mapped()();
    }
    // The newest service takes the port, as the real one does once it is up.
    void newest_listens() { listeners.push_back(last_pid); }

    FakeScheduler clock;
    RecordingSink page{&clock};
    std::ostringstream errors;
    Processes processes{*this};
    std::vector<Start> started;
    std::map<unsigned long, int> ended;
    std::map<unsigned long, std::function<void()>> watchers;  // the system's report of each end
    bool watchable = true;
    std::vector<unsigned long> listeners;
    unsigned long last_pid = 100;
    bool missing = false;
    bool unreadable = false;
    std::shared_ptr<ServiceSupervisor> supervisor = ServiceSupervisor::make(
        {processes, [this](std::uint16_t port, unsigned long child) { return holders(port, child); }, clock, page,
         errors},
        std::make_shared<Backend>());

    // Turns the page's events into (durum, nesil) pairs in the order sent. It also checks each
    // event's name, so an event of another kind fails the calling test.
    std::vector<std::pair<std::string, int>> statuses() const {
        std::vector<std::pair<std::string, int>> seen;
        for (const EmittedEvent& e : page.events) {
            EXPECT_EQ(e.name, service_status_event);
            seen.emplace_back(e.payload["durum"].get<std::string>(), e.payload["nesil"].get<int>());
        }
        return seen;
    }
};

using Statuses = std::vector<std::pair<std::string, int>>;

TEST(RestartDelay, StartsAtOneSecondDoublesAndStopsAtHalfAMinute) {
    // The pause is 2 to the power of the failure count, in seconds, capped at 30: four failures
    // give 16 s, five would give 32 s and are cut. The count of 1000 guards against an overflow in
    // the doubling.
    const std::pair<int, Millis> cases[] = {{0, 1s}, {1, 2s}, {2, 4s}, {4, 16s}, {5, 30s}, {6, 30s}, {1000, 30s}};
    for (const auto& [failures, delay] : cases) EXPECT_EQ(restart_delay(failures), delay) << failures;
}

TEST(PortCheck, OursOnlyWhenTheChildAloneHoldsThePort) {
    // The first number counts the child's sockets and the second those of others. Any other holder
    // outweighs the child's own.
    const std::pair<std::optional<PortHolders>, PortVerdict> cases[] = {
        {PortHolders{0, 0}, PortVerdict::free},
        {PortHolders{1, 0}, PortVerdict::ours},
        {PortHolders{2, 0}, PortVerdict::ours},  // IPv4 and IPv6 sockets of one service
        {PortHolders{0, 1}, PortVerdict::foreign},
        {PortHolders{1, 1}, PortVerdict::foreign},  // sharing the port with another program
        {std::nullopt, PortVerdict::foreign},       // an unreadable table proves nothing
    };
    for (const auto& [holders, verdict] : cases) EXPECT_EQ(port_verdict(holders), verdict);
}

TEST(Supervisor, ThePageMayTalkOnlyOnceTheChildHoldsThePort) {
    World world;
    world.supervisor->start();
    ASSERT_EQ(world.started.size(), 1u);
    // The port stays empty here, and the single entry below shows that an unchanged status is not
    // sent again.
    world.clock.advance(2s);
    EXPECT_EQ(world.statuses(), (Statuses{{"bekleniyor", 1}}));

    world.newest_listens();
    world.clock.advance(port_watch_interval);
    EXPECT_EQ(world.statuses(), (Statuses{{"bekleniyor", 1}, {"hazir", 1}}));
    // A page that asks gets the same object that the last event carried.
    EXPECT_EQ(world.supervisor->status(), (Json{{"durum", "hazir"}, {"nesil", 1}}));
    EXPECT_EQ(world.errors.str(), "");
}

TEST(Supervisor, AServiceThatEndsIsStartedAgainAfterGrowingPausesWithOneLineEach) {
    World world;
    world.supervisor->start();
    world.newest_listens();
    world.clock.advance(1s);

    // Each new service dies at once: the pauses double up to half a minute.
    std::vector<Millis> pauses;
    for (int i = 0; i < 7; ++i) {
        world.end(world.last_pid, 3);
        const Millis died_around = world.clock.now;
        const std::size_t before = world.started.size();
        world.clock.advance(31s + exit_watch_interval);
        ASSERT_EQ(world.started.size(), before + 1);
        pauses.push_back(world.started.back().at - died_around);
    }
    // Each end is reported at once, so the pause runs from the moment of death.
    const Millis expected[] = {1s, 2s, 4s, 8s, 16s, 30s, 30s};
    for (std::size_t i = 0; i < pauses.size(); ++i) EXPECT_EQ(pauses[i], expected[i]) << i;
    std::istringstream lines(world.errors.str());
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        EXPECT_THAT(line, ::testing::StartsWith("Kalemo backend kapandi (cikis durumu "));
        ++count;
    }
    EXPECT_EQ(count, 7);

    // The newest one comes up: the page hears of a new start, so it pairs a new room.
    world.newest_listens();
    world.clock.advance(port_watch_interval);
    EXPECT_EQ(world.statuses().back(), (std::pair<std::string, int>{"hazir", 8}));
}

TEST(Supervisor, AServiceThatRanForAWhileIsStartedAgainAfterTheFirstPause) {
    World world;
    world.supervisor->start();
    world.newest_listens();
    world.clock.advance(1s);
    // This early end raises the failure count, so another one straight after it would wait twice
    // as long.
    world.end(world.last_pid, 1);
    // Gives the first pause time to pass. newest_listens uses last_pid, so calling it before the
    // restart would put the ended service back on the port.
    world.clock.advance(5s);
    world.newest_listens();
    // Running past stable_run is what clears the failure count before the next end.
    world.clock.advance(stable_run + 2s);

    world.end(world.last_pid, 1);
    const Millis died = world.clock.now;
    world.clock.advance(exit_watch_interval + first_restart_delay);
    ASSERT_EQ(world.started.size(), 3u);
    EXPECT_LE(world.started.back().at - died, exit_watch_interval + first_restart_delay);
}

// Another account's program may bind the port the moment ours dies: the page must hear at that
// moment that the port is no longer known to be ours, not at the next look a second later.
TEST(Supervisor, TheServicesEndClosesThePagesGateAtOnce) {
    for (const bool watchable : {true, false}) {
        World world;
        world.watchable = watchable;
        world.supervisor->start();
        world.newest_listens();
        world.clock.advance(300ms);
        ASSERT_EQ(world.statuses().back(), (std::pair<std::string, int>{"hazir", 1}));

        world.clock.advance(450ms);
        const Millis died = world.clock.now;
        world.end(world.last_pid, 9);
        const std::size_t before = world.page.events.size();
        world.clock.advance(exit_watch_interval);
        ASSERT_GT(world.page.events.size(), before);
        const EmittedEvent closed = world.page.events[before];
        EXPECT_EQ(closed.payload, (Json{{"durum", "bekleniyor"}, {"nesil", 1}})) << watchable;
        // Where the system cannot report an end, the next look finds it.
        if (watchable) {
            EXPECT_EQ(closed.at, died);
        } else {
            EXPECT_LE(closed.at - died, exit_watch_interval);
        }
    }
}

// The page could not reach a service the shell still vouches for: the shell looks again before
// it answers, so the page never reopens its gate on a stale word.
TEST(Supervisor, AVerifyLooksAtTheChildAndThePortAgain) {
    World world;
    world.watchable = false;
    world.supervisor->start();
    world.newest_listens();
    world.clock.advance(300ms);
    EXPECT_EQ(world.supervisor->verify(), (Json{{"durum", "hazir"}, {"nesil", 1}}));

    // Another program shares the port with the running service.
    world.listeners.push_back(9999);
    EXPECT_EQ(world.supervisor->verify(), (Json{{"durum", "yabanci"}, {"nesil", 1}}));
    EXPECT_EQ(world.statuses().back(), (std::pair<std::string, int>{"yabanci", 1}));
    world.listeners.pop_back();
    world.clock.advance(port_watch_interval);
    EXPECT_EQ(world.statuses().back(), (std::pair<std::string, int>{"hazir", 1}));

    // The service has ended and no report has come yet.
    world.end(world.last_pid, 1);
    EXPECT_EQ(world.supervisor->verify(), (Json{{"durum", "bekleniyor"}, {"nesil", 1}}));
    EXPECT_THAT(world.errors.str(), ::testing::HasSubstr("Kalemo backend kapandi (cikis durumu 1)"));
}

TEST(Supervisor, NothingIsStartedIntoAPortHeldByAnotherProgram) {
    World world;
    // The fake hands out pids from 101 upwards, so 9999 cannot be mistaken for a service in these
    // tests.
    world.listeners.push_back(9999);
    world.supervisor->start();
    world.clock.advance(10s);
    EXPECT_TRUE(world.started.empty());
    // Generation 0 means that no service has been started yet.
    EXPECT_EQ(world.statuses(), (Statuses{{"yabanci", 0}}));
    // One line only, although the port stays taken for ten seconds.
    EXPECT_EQ(world.errors.str(), "Kalemo backend baslatilmadi: 127.0.0.1:47821 baska bir programin elinde\n");

    // The other program lets go: ours starts and takes it.
    world.listeners.clear();
    world.clock.advance(30s);
    ASSERT_EQ(world.started.size(), 1u);
    world.newest_listens();
    world.clock.advance(port_watch_interval);
    EXPECT_EQ(world.statuses(), (Statuses{{"yabanci", 0}, {"bekleniyor", 1}, {"hazir", 1}}));
}

TEST(Supervisor, AnotherProgramTakingThePortWhileOursRestartsIsNeverTrusted) {
    World world;
    world.supervisor->start();
    world.newest_listens();
    world.clock.advance(1s);
    world.end(world.last_pid, 1);
    // The rival takes the port before the clock moves, so the supervisor finds both changes
    // together. It must look at the port again when the restart is due.
    world.listeners.push_back(9999);
    world.clock.advance(5min);
    EXPECT_EQ(world.started.size(), 1u);
    // The generation stays at 1 because it counts starts, and none followed.
    EXPECT_EQ(world.statuses().back(), (std::pair<std::string, int>{"yabanci", 1}));
    for (const auto& [status, generation] : world.statuses()) {
        if (generation == 1 && status == "hazir") continue;  // the first service, before it ended
        EXPECT_NE(status, "hazir");
    }
}

TEST(Supervisor, APortSharedWithAnotherProgramOrAnUnreadableTableIsForeign) {
    // Both cases have the child listening; one adds a second holder and the other hides the table.
    for (const bool unreadable : {false, true}) {
        World world;
        world.supervisor->start();
        world.newest_listens();
        if (unreadable) world.unreadable = true;
        else world.listeners.push_back(9999);
        // The clock has not moved since the start, so no watch saw the child alone on the port and
        // "hazir" is never sent.
        world.clock.advance(3s);
        EXPECT_EQ(world.statuses(), (Statuses{{"bekleniyor", 1}, {"yabanci", 1}})) << unreadable;
    }
}

TEST(Supervisor, AServiceThatCannotBeRunIsNotRetried) {
    World world;
    world.missing = true;
    world.supervisor->start();
    // Far beyond the longest pause, so a retry would show up as a second line or status. A failed
    // start also leaves the generation at 0.
    world.clock.advance(10min);
    EXPECT_EQ(world.statuses(), (Statuses{{"yok", 0}}));
    const auto program = std::filesystem::path("/opt/kalemo") / service_folder / service_executable;
    EXPECT_EQ(world.errors.str(),
              "Kalemo backend baslatilamadi (" + program.string() + "): No such file or directory (os error 2)\n");
}

TEST(Supervisor, AStopOnPurposeIsNotRestartedUntilAskedAndTheExitStopNeverIs) {
    World world;
    world.supervisor->start();
    world.newest_listens();
    world.clock.advance(1s);

    world.supervisor->stop_and_wait();
    // The first service is 101, and its presence in ended shows that the kill really reached it.
    EXPECT_EQ(world.ended.count(101), 1u);
    world.clock.advance(5min);
    EXPECT_EQ(world.started.size(), 1u);
    // A requested stop goes back to waiting under the same generation, without a restart being
    // scheduled.
    EXPECT_EQ(world.statuses().back(), (std::pair<std::string, int>{"bekleniyor", 1}));

    world.supervisor->start_again();
    // Checked without advancing the clock: a start that was asked for does not wait for a pause.
    ASSERT_EQ(world.started.size(), 2u);
    world.newest_listens();
    world.clock.advance(port_watch_interval);
    EXPECT_EQ(world.statuses().back(), (std::pair<std::string, int>{"hazir", 2}));

    world.supervisor->stop_at_exit();
    EXPECT_EQ(world.ended.count(102), 1u);
    // stop_at_exit is final, so a later request to start has no effect.
    world.supervisor->start_again();  // an installation failing while the program closes
    world.clock.advance(5min);
    EXPECT_EQ(world.started.size(), 2u);
    // Neither deliberate stop may be reported as a service that ended by itself.
    EXPECT_EQ(world.errors.str(), "");
}

TEST(Supervisor, LateWatchesAfterTheSupervisorIsGoneDoNothing) {
    World world;
    world.supervisor->start();
    // Drops the World's reference while work scheduled by start is still queued in the clock.
    // Running that work must not reach into the destroyed supervisor or start another service.
    world.supervisor.reset();
    world.clock.advance(5s);
    EXPECT_EQ(world.started.size(), 1u);
}

}  // namespace
}  // namespace kalemo
