// kalemo-desktop on Linux: the application, its context, and the GTK event loop between the shared
// set-up and shut-down.
#include "core/application.hpp"
#include "core/page_table.hpp"
#include "os/linux/linux_platform.hpp"
#include "os/linux/linux_shell.hpp"

int main() {
    kalemo::Application app;
    const kalemo::Context context = kalemo::linux_os::build_context_on_thread(kalemo::compiled_pages());
    const int status = kalemo::linux_os::run(context, app.commands(), app.note_keeper(), [&app](kalemo::EventSink& events) {
        app.set_up(kalemo::linux_os::platform(events));
    });
    app.shut_down();
    return status;
}
