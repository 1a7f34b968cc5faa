/*
 * Registers two page commands straight away and defers the rest to two set-up steps and one exit
 * step. The first set-up step builds the platform's parts with the shortcut facility and the
 * paster on top of them, and stores the result in the managed state, where the commands look it up
 * on every call. The second takes the process system from that state, so it has to stay behind the
 * first.
 */
#include "core/system_setup.hpp"

#include "core/backend.hpp"
#include "core/hbys_paste.hpp"

namespace kalemo {

namespace {

// The platform's parts and what runs on them, alive from the set-up step to the end of the process.
struct SystemRuntime {
    // The shortcut callback captures `this` to read `layer.main_focused`, so the object must stay
    // at one address; make_shared builds it in place.
    SystemRuntime(SystemLayer parts, EventSink& events)
        : layer(std::move(parts)),
          facility(*layer.hotkeys, *layer.scheduler,
              [this, &events](const ShortcutEvent& event) { handle_shortcut(event, events, layer.main_focused); }),
          paster(*layer.clipboard, *layer.keys, *layer.scheduler) {}

    // Declared before the two members below because their initialisers dereference its pointers;
    // members are built in declaration order and destroyed in reverse.
    SystemLayer layer;
    ShortcutFacility facility;
    HbysPaster paster;
};

struct NoEvents final : EventSink {
    void emit(const std::string&, const Json&) override {}
};

}  // namespace

void install_system(Application& app, std::function<SystemLayer()> make_layer, std::ostream& errors) {
    app.commands.add("hbys_yapistir", [&app](const Json& args, CommandReply reply) {
        const auto runtime = app.state.get<SystemRuntime>();
        if (!runtime) {
            reply.reject("Kalemo henuz hazir degil");
            return;
        }
        runtime->paster.command()(args, std::move(reply));
    });
    app.commands.add("panoya_kopyala", [&app](const Json& args, CommandReply reply) {
        const auto runtime = app.state.get<SystemRuntime>();
        if (!runtime) {
            reply.reject("Kalemo henuz hazir degil");
            return;
        }
        runtime->paster.copy_command()(args, std::move(reply));
    });

    app.setup.push_back([make_layer = std::move(make_layer), &errors](Application& application) {
        // Static because the shortcut callback holds on to the sink by reference after this step
        // has returned.
        static NoEvents no_events;
        EventSink& events = application.events ? *application.events : no_events;
        auto runtime = std::make_shared<SystemRuntime>(make_layer(), events);
        application.state.manage(runtime);
        application.state.manage(runtime->layer.processes);
        register_shortcuts(runtime->facility, *runtime->layer.scheduler, events, errors);
    });

    app.setup.push_back([&errors](Application& application) {
        const auto runtime = application.state.get<SystemRuntime>();
        application.state.manage(std::make_shared<Backend>(backend_baslat(*runtime->layer.processes, errors)));
    });

    app.on_exit.push_back([](Application& application) {
        // Patient text is not left on the clipboard for whoever comes to the computer next.
        if (const auto runtime = application.state.get<SystemRuntime>()) runtime->paster.finish();
        if (const auto backend = application.state.get<Backend>()) backend_stop_at_exit(*backend);
    });
}

}  // namespace kalemo
