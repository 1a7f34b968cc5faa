// From F8's release to the injected Ctrl+V, the target's read of the clipboard, the command's
// answer and the restore, through the real X11 hot key, release sampling, GTK clipboard and XTest,
// with the page's answer to `hbys-aktar` taken as immediate. The target reads as soon as Ctrl+V
// arrives. Run on an X display (e.g. under xvfb-run). Prints the median, quartiles and extremes.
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
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/hbys_paste.hpp"
#include "core/shortcuts.hpp"
#include "os/linux/linux_scheduler.hpp"
#include "os/linux/linux_clipboard.hpp"
#include "os/linux/linux_hotkeys.hpp"
#include "os/linux/linux_keys.hpp"

using Clock = std::chrono::steady_clock;

namespace {

// The receiving application: its own X connection and a focused window that reports key presses.
struct Target {
    Display* display = XOpenDisplay(nullptr);
    Window window = 0;

    Target() {
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 100, 0, 0, 0);
        // Key presses are asked for here because wait_for_control looks for one. SelectionNotify
        // needs no mask: the server sends it to the window that asked for the selection.
        XSelectInput(display, window, KeyPressMask | ExposureMask);
        XMapRaised(display, window);
        XSync(display, False);
        // XSync only proves that the server has handled the map request. The pause gives the
        // window time to become viewable, since XSetInputFocus on a window that is not viewable
        // fails with BadMatch.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        XSync(display, False);
    }
    ~Target() { XCloseDisplay(display); }

    void key(KeySym sym, bool down) {
        // XTest feeds the key in as if it came from the keyboard, so the hot key's grab and the
        // sampling of held keys both see it. The last argument is a delay in milliseconds;
        // CurrentTime is 0, so the event goes out at once.
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, sym), down ? True : False, CurrentTime);
        XFlush(display);
    }

    // Waits for the injected Control press; returns when it arrived, or nothing after 2 s.
    std::optional<Clock::time_point> wait_for_control() {
        const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
        const auto deadline = Clock::now() + std::chrono::seconds(2);
        while (Clock::now() < deadline) {
            // XPending tells how many events are ready without waiting, so XNextEvent never blocks
            // here and the 2 s deadline holds. Events that do not match, such as Expose, are taken
            // off the queue and dropped.
            while (XPending(display)) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type == KeyPress && event.xkey.keycode == control) return Clock::now();
            }
            // The poll adds at least 200 µs of granularity to the measured moment, which is small
            // beside figures printed in tenths of a millisecond.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return std::nullopt;
    }

    // Reads the clipboard's text as a paste does; returns when the text has arrived.
    std::optional<Clock::time_point> read_clipboard() {
        const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
        const Atom property = XInternAtom(display, "KALEMO_BENCH", False);
        // The clipboard's owner writes the text into the property on this window, and
        // SelectionNotify then tells that it is there. The property itself is not fetched; the
        // moment of the notice is what is measured.
        XConvertSelection(display, clipboard, XInternAtom(display, "UTF8_STRING", False), property, window, CurrentTime);
        XFlush(display);
        const auto deadline = Clock::now() + std::chrono::seconds(2);
        while (Clock::now() < deadline) {
            while (XPending(display)) {
                XEvent event;
                XNextEvent(display, &event);
                // A notice with property None means that no owner could supply the text, so it
                // counts as no read and not as a fast one.
                if (event.type == SelectionNotify) return event.xselection.property == None ? std::nullopt : std::optional(Clock::now());
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return std::nullopt;
    }
};

// The moments the shell put the clipboard back.
class TimedClipboard final : public kalemo::Clipboard {
public:
    explicit TimedClipboard(kalemo::Clipboard& inner) : inner_(inner) {}
    std::optional<kalemo::ClipboardText> read_text() override { return inner_.read_text(); }
    std::optional<kalemo::ClipboardError> set_text(const std::string& text, kalemo::Sensitivity sensitivity) override {
        // The mark is taken before the inner call, so the figure ends where the restore begins.
        // Both set_text and withdraw count as a restore; offer_text does not, as it goes through
        // unmarked.
        mark();
        return inner_.set_text(text, sensitivity);
    }
    std::optional<kalemo::ClipboardError> offer_text(const std::string& text, kalemo::ReadGate admit,
                                                     kalemo::ReadHandler on_read) override {
        return inner_.offer_text(text, std::move(admit), std::move(on_read));
    }
    void withdraw() override {
        mark();
        inner_.withdraw();
    }
    std::optional<Clock::time_point> last() {
        std::lock_guard guard(lock_);
        // Taking the value also clears it, so a run without a restore cannot pick up the moment of
        // an earlier run. The lock is needed because the benchmark's thread reads what the
        // clipboard's caller writes.
        return std::exchange(last_, std::nullopt);
    }

private:
    void mark() {
        std::lock_guard guard(lock_);
        last_ = Clock::now();
    }
    kalemo::Clipboard& inner_;
    std::mutex lock_;
    std::optional<Clock::time_point> last_;
};

struct Figures {
    std::vector<double> values;
    void add(Clock::time_point from, Clock::time_point to) {
        values.push_back(std::chrono::duration<double, std::milli>(to - from).count());
    }
    void print(const char* what) {
        if (values.empty()) {
            std::printf("%-28s no measurement\n", what);
            return;
        }
        std::sort(values.begin(), values.end());
        // Picks an existing value by rounding the index down, without interpolation. With 15 runs
        // the quartiles and median are at indexes 3 (from 3.5), 7 and 10 (from 10.5) of the sorted
        // values.
        const auto at = [&](double q) { return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1))]; };
        std::printf("%-28s median %7.1f ms (quartiles %.1f / %.1f, min %.1f, max %.1f, %zu runs)\n", what, at(0.5),
            at(0.25), at(0.75), values.front(), values.back(), values.size());
    }
};

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::stoi(argv[1]) : 15;
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "f8_paste_latency: no X display\n");
        return 2;
    }
    GdkDisplay* display = gdk_display_get_default();
    kalemo::linux_os::X11Hotkeys hotkeys(display);
    kalemo::linux_os::GlibScheduler scheduler;
    kalemo::linux_os::GtkTextClipboard gtk_clipboard;
    TimedClipboard clipboard(gtk_clipboard);
    kalemo::linux_os::XTestKeys keys(display);
    // The paster gets the timed wrapper and not gtk_clipboard itself; otherwise its restores would
    // leave no mark.
    kalemo::HbysPaster paster(clipboard, keys, scheduler);
    std::mutex lock;
    std::optional<Clock::time_point> answered;
    kalemo::ShortcutFacility facility(hotkeys, scheduler, [&](const kalemo::ShortcutEvent& event) {
        // The press of F8 and the other roles are ignored: a paste starts on the release, which is
        // also where the measurement starts.
        if (event.role != kalemo::KeyRole::transfer || event.state != kalemo::KeyState::released) return;
        paster.paste("Kontrol muayenesi", [&](const kalemo::HbysPaster::Outcome& outcome) {
            // A failed paste leaves `answered` empty, so that run adds nothing to the answer
            // figure.
            if (outcome.error) return;
            std::lock_guard guard(lock);
            answered = Clock::now();
        });
    });
    if (const auto failure = facility.register_key(kalemo::KeyRole::transfer, kalemo::default_transfer_key)) {
        std::fprintf(stderr, "f8_paste_latency: F8 not available: %s\n", failure->c_str());
        return 2;
    }

    Figures to_keys, to_read, to_answer, to_restore, total;
    std::atomic<bool> done{false};
    // The simulated user and the target run on their own thread with their own X connection. The
    // main thread must keep its GLib loop turning meanwhile, or the clipboard could not serve the
    // target's read.
    std::thread physician([&] {
        Target target;
        for (int run = 0; run < runs; ++run) {
            target.key(XK_F8, true);
            // The hold varies from 120 to 162 ms in steps of 7, so that releases fall at different
            // points of the sampling interval: run 3 holds for 141 ms, run 7 for 120 ms again.
            std::this_thread::sleep_for(std::chrono::milliseconds(120 + 7 * (run % 7)));
            const auto released = Clock::now();
            target.key(XK_F8, false);
            const auto control = target.wait_for_control();
            if (!control) continue;
            const auto read = target.read_clipboard();
            // Past the restore, which comes 700 ms after the read.
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            const auto restored = clipboard.last();
            std::lock_guard guard(lock);
            // The time to the keys is kept even when the read then fails; the later figures start
            // from the read and are skipped in that case.
            to_keys.add(released, *control);
            if (!read) continue;
            to_read.add(*control, *read);
            if (answered) to_answer.add(*read, *answered);
            if (restored) {
                to_restore.add(*read, *restored);
                total.add(released, *restored);
            }
            answered.reset();
        }
        done = true;
    });
    while (!done) g_main_context_iteration(nullptr, TRUE);
    // After the join nothing else writes the figures, so they are read below without the lock.
    physician.join();

    if (to_keys.values.empty()) {
        std::fprintf(stderr, "f8_paste_latency: no Ctrl+V arrived\n");
        return 1;
    }
    std::printf("F8 release -> Ctrl+V -> read -> restore, %d runs (fixed waits: %lld ms before the keys, %lld ms "
                "after the read; release sampled every %lld ms)\n",
        runs, static_cast<long long>(kalemo::paste_keys_delay.count()),
        static_cast<long long>(kalemo::clipboard_restore_delay.count()),
        static_cast<long long>(kalemo::release_sample_interval.count()));
    to_keys.print("F8 release -> Ctrl+V");
    to_read.print("Ctrl+V -> target has read");
    to_answer.print("read -> command answered");
    to_restore.print("read -> clipboard restored");
    total.print("F8 release -> restored");
    return 0;
}
