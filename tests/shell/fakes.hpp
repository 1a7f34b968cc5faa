#pragma once
// Fakes of the OS interfaces and a virtual clock for the core's unit tests.
#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/scheduler.hpp"
#include "core/shell_api.hpp"

namespace kalemo::testing {

// Virtual time: sleep() moves the clock, after() queues work that advance() runs when due.
class FakeScheduler final : public Scheduler {
public:
    void sleep(Millis duration) override {
        sleeps.push_back(duration);
        now += duration;
    }
    void after(Millis delay, std::function<void()> work) override {
        queue.emplace(std::pair{now + delay, sequence++}, std::move(work));
    }
    Millis time() const override { return now; }
    // Runs everything due up to now + `duration`, in time order, including work queued meanwhile.
    void advance(Millis duration) {
        const auto until = now + duration;
        while (!queue.empty() && queue.begin()->first.first <= until) {
            auto node = queue.extract(queue.begin());
            now = node.key().first;
            node.mapped()();
        }
        now = until;
    }

    Millis now{0};
    std::vector<Millis> sleeps;
    std::multimap<std::pair<Millis, int>, std::function<void()>> queue;
    int sequence = 0;
};

struct EmittedEvent {
    std::string name;
    Json payload;
    Millis at;
    bool operator==(const EmittedEvent&) const = default;
};

class RecordingSink final : public EventSink {
public:
    explicit RecordingSink(const FakeScheduler* clock = nullptr) : clock_(clock) {}
    void emit(const std::string& event, const Json& payload) override {
        std::lock_guard guard(lock_);
        events.push_back({event, payload, clock_ ? clock_->now : Millis{0}});
    }
    std::vector<EmittedEvent> events;

private:
    const FakeScheduler* clock_;
    std::mutex lock_;
};

}  // namespace kalemo::testing
