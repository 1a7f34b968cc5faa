#pragma once
// Plugs the shell's work with the system into the application: the command `hbys_yapistir`, the
// set-up steps (register F8 then F9; start the service and register `Backend`) and the exit stop.
// The platform hands over its parts when the set-up step runs, once the window system is up; the
// process system is then also in the managed state, for the update path's stop and restart.
#include <functional>
#include <memory>
#include <ostream>

#include "core/application.hpp"
#include "core/clipboard.hpp"
#include "core/hotkeys.hpp"
#include "core/process.hpp"
#include "core/scheduler.hpp"
#include "core/shortcuts.hpp"

namespace kalemo {

struct SystemLayer {
    std::shared_ptr<ProcessSystem> processes;
    std::unique_ptr<HotkeySystem> hotkeys;
    std::unique_ptr<Clipboard> clipboard;
    std::unique_ptr<KeyInjector> keys;
    std::unique_ptr<Scheduler> scheduler;
    MainFocusQuery main_focused;
};

void install_system(Application& app, std::function<SystemLayer()> make_layer, std::ostream& errors);

}  // namespace kalemo
