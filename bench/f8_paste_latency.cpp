// From F8's release to the injected Ctrl+V, through the real X11 hot key, release sampling,
// GTK clipboard and XTest, with the page's answer to `hbys-aktar` taken as immediate. Run on an X
// display (e.g. under xvfb-run). Prints the median, quartiles and extremes over the runs.
//
//   f8_paste_latency [runs]
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/hbys_paste.hpp"
#include "core/shortcuts.hpp"
#include "os/linux/glib_scheduler.hpp"
#include "os/linux/gtk_clipboard.hpp"
#include "os/linux/x11_hotkeys.hpp"
#include "os/linux/xtest_keys.hpp"

using Clock = std::chrono::steady_clock;

namespace {

// The receiving application: its own X connection and a focused window that reports key presses.
struct Target {
    Display* display = XOpenDisplay(nullptr);
    Window window = 0;

    Target() {
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 100, 0, 0, 0);
        XSelectInput(display, window, KeyPressMask | ExposureMask);
        XMapRaised(display, window);
        XSync(display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        XSync(display, False);
    }
    ~Target() { XCloseDisplay(display); }

    void key(KeySym sym, bool down) {
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, sym), down ? True : False, CurrentTime);
        XFlush(display);
    }

    // Waits for the injected Control press; returns when it arrived, or nothing after 2 s.
    std::optional<Clock::time_point> wait_for_control() {
        const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
        const auto deadline = Clock::now() + std::chrono::seconds(2);
        while (Clock::now() < deadline) {
            while (XPending(display)) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type == KeyPress && event.xkey.keycode == control) return Clock::now();
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return std::nullopt;
    }
};

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::stoi(argv[1]) : 30;
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "f8_paste_latency: no X display\n");
        return 2;
    }
    GdkDisplay* display = gdk_display_get_default();
    kalemo::linux_os::X11Hotkeys hotkeys(display);
    kalemo::linux_os::GlibScheduler scheduler;
    kalemo::linux_os::GtkTextClipboard clipboard;
    kalemo::linux_os::XTestKeys keys(display);
    kalemo::HbysPaster paster(clipboard, keys, scheduler);
    kalemo::ShortcutFacility facility(hotkeys, scheduler, [&](const kalemo::ShortcutEvent& event) {
        if (event.key == kalemo::Key::F8 && event.state == kalemo::KeyState::released) paster.paste("Kontrol muayenesi");
    });
    if (const auto failure = facility.register_key(kalemo::Key::F8)) {
        std::fprintf(stderr, "f8_paste_latency: F8 not available: %s\n", failure->c_str());
        return 2;
    }

    std::vector<double> millis;
    std::atomic<bool> done{false};
    std::thread physician([&] {
        Target target;
        for (int run = 0; run < runs; ++run) {
            target.key(XK_F8, true);
            std::this_thread::sleep_for(std::chrono::milliseconds(120 + 7 * (run % 7)));
            const auto released = Clock::now();
            target.key(XK_F8, false);
            const auto control = target.wait_for_control();
            if (control) millis.push_back(std::chrono::duration<double, std::milli>(*control - released).count());
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        done = true;
    });
    while (!done) g_main_context_iteration(nullptr, TRUE);
    physician.join();

    if (millis.empty()) {
        std::fprintf(stderr, "f8_paste_latency: no Ctrl+V arrived\n");
        return 1;
    }
    std::sort(millis.begin(), millis.end());
    const auto at = [&](double q) { return millis[static_cast<std::size_t>(q * static_cast<double>(millis.size() - 1))]; };
    std::printf("F8 release -> injected Ctrl+V over %zu of %d runs: median %.1f ms (quartiles %.1f / %.1f, min %.1f, max %.1f); "
                "fixed wait %lld ms, release sampled every %lld ms\n",
        millis.size(), runs, at(0.5), at(0.25), at(0.75), millis.front(), millis.back(),
        static_cast<long long>(kalemo::paste_keys_delay.count()),
        static_cast<long long>(kalemo::release_sample_interval.count()));
    return 0;
}
