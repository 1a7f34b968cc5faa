/*
 * Hands the application a factory that builds the Windows implementations of its system services,
 * with errors reported to std::cerr.
 */
#include "os/windows/win32_system.hpp"

#include <iostream>

#include "core/system_setup.hpp"
#include "os/windows/win32_clipboard.hpp"
#include "os/windows/win32_focus.hpp"
#include "os/windows/win32_hotkeys.hpp"
#include "os/windows/win32_keys.hpp"
#include "os/windows/win32_process.hpp"

namespace kalemo::win32 {
void install_system(Application& app, const HWND& main) {
    kalemo::install_system(
        app,
        [&main] {
            SystemLayer layer;
            layer.processes = std::make_shared<Win32ProcessSystem>();
            layer.hotkeys = std::make_unique<Win32Hotkeys>();
            layer.scheduler = std::make_unique<ThreadScheduler>();
            // The clipboard is given a reference to the scheduler, so the scheduler comes first;
            // moving the layer leaves that heap object in place.
            layer.clipboard = std::make_unique<Win32Clipboard>(*layer.scheduler);
            layer.keys = std::make_unique<SendInputKeys>();
            // Captured by reference: the handle is read at each query, so the caller's variable
            // must outlive the layer.
            layer.main_focused = [&main] { return window_has_focus(main); };
            return layer;
        },
        std::cerr);
}

}  // namespace kalemo::win32
