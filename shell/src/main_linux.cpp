// kalemo-desktop on Linux: assembles the application, builds its context and runs it.
#include "core/application.hpp"
#include "core/commands.hpp"
#include "core/note_keeper.hpp"
#include "core/page_table.hpp"
#include "core/update_commands.hpp"
#include "core/update_settings.hpp"
#include "os/linux/linux_shell.hpp"
#include "os/linux/linux_system.hpp"
#include "os/linux/posix_process.hpp"
#include "os/linux/update_platform.hpp"

int main() {
    kalemo::Application app;

    // Assembly, in order: the global shortcut facility with its handler, the permission rule (part of
    // the web view, see webkit_view.cpp), the update facility, the command table, the set-up step.
    kalemo::register_commands(app.commands);
    kalemo::add_note_commands(app);
    kalemo::linux_os::PosixProcessSystem update_processes;
    kalemo::update::add_update_commands(app, kalemo::update::configured_settings(),
                                        kalemo::linux_os::update_platform(update_processes));
    // The set-up step, in order (each appends to app.setup): register F8 then F9, start the service
    // with backend_baslat, register `Backend` (with the exit stop in app.on_exit), register `pending`.
    kalemo::linux_os::install_system(app);
    kalemo::update::register_pending(app);

    const kalemo::Context context = kalemo::linux_os::build_context_on_thread(kalemo::compiled_pages());
    return kalemo::linux_os::run(app, context);
}
