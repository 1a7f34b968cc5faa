// kalemo-desktop on Linux: the application, its context, and the GTK event loop between the shared
// set-up and shut-down.
#include <iostream>

#include "core/application.hpp"
#include "core/page_table.hpp"
#include "os/linux/linux_platform.hpp"
#include "os/linux/linux_shell.hpp"
#include "os/linux/private_folders.hpp"
#include "os/linux/single_instance.hpp"

int main() {
    kalemo::linux_os::choose_x11_backend();
    kalemo::linux_os::keep_new_files_private();
    // A second start only brings the first one's window forward.
    const auto instance = kalemo::linux_os::SingleInstance::claim(kalemo::linux_os::private_runtime_folder(std::cerr));
    if (!instance) return 0;

    kalemo::Application app;
    const kalemo::Context context = kalemo::linux_os::build_context_on_thread(kalemo::compiled_pages());
    return kalemo::linux_os::run(
        context, app.commands(), app.note_keeper(), *instance,
        [&app](kalemo::EventSink& events) { app.set_up(kalemo::linux_os::platform(events)); },
        [&app] { app.shut_down(); });
}
