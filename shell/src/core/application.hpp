#pragma once
// The application as the entry point assembles it: the command table, the managed state, the set-up
// step and the exit handlers. Each OS layer runs it; the pieces of the product plug in here.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "core/command_table.hpp"
#include "core/shell_api.hpp"

namespace kalemo {

// Shared records reachable from every command and handler, one per type (`Backend`, `pending`).
// Each record carries its own lock; this store only hands them out.
class ManagedState {
public:
    template <typename T>
    void manage(std::shared_ptr<T> record) {
        std::lock_guard lock(mutex_);
        records_[std::type_index(typeid(T))] = std::move(record);
    }

    // The record of that type, or null before the set-up step has registered it.
    template <typename T>
    std::shared_ptr<T> get() const {
        std::lock_guard lock(mutex_);
        auto it = records_.find(std::type_index(typeid(T)));
        return it == records_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
    }

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> records_;
};

struct Application;
using SetupAction = std::function<void(Application&)>;

struct Application {
    CommandTable commands;
    ManagedState state;

    // Steps of the set-up, run once in this order on the main thread after the window `main` exists
    // and before the page's first command is dispatched: register the global keys, start the
    // service, register `Backend`, register `pending`. None of them can fail the start.
    std::vector<SetupAction> setup;

    // Run on the main thread once the event loop has ended and the window is gone (the service's
    // exit stop). They must not block.
    std::vector<SetupAction> on_exit;

    // Broadcasts shell events to the page from any thread; set by the OS layer before the set-up step.
    EventSink* events = nullptr;

    void run_setup() {
        for (SetupAction& step : setup) step(*this);
    }
    void run_exit() {
        for (SetupAction& handler : on_exit) handler(*this);
    }
};

}  // namespace kalemo
