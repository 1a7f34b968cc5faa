// The X11 and GTK pieces of the shortcuts and the paste, on a private Xvfb display of their own
// (the keys they grab and press must not meet another test's).
#if defined(__linux__) && defined(KALEMO_HAVE_OS_LAYER)
// gtest first: Xlib's macros (None, Bool, ...) would otherwise rewrite its declarations.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gtk/gtk.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/shortcuts.hpp"
#include "fakes.hpp"
#include "os/linux/linux_scheduler.hpp"
#include "os/linux/linux_clipboard.hpp"
#include "os/linux/linux_hotkeys.hpp"

namespace kalemo {
namespace {

using ::testing::Contains;
using namespace std::chrono_literals;

// Xvfb on a display number it picks itself, for the whole test process.
class PrivateDisplay {
public:
    PrivateDisplay() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        const std::string write_fd = std::to_string(fds[1]);
        const char* argv[] = {"Xvfb", "-displayfd", write_fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int spawned = ::posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        std::string number;
        char c = 0;
        while (spawned == 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (spawned != 0) pid_ = 0;
        if (!number.empty()) ::setenv("DISPLAY", (":" + number).c_str(), 1);
    }
    ~PrivateDisplay() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }

private:
    pid_t pid_ = 0;
};

class LinuxDesktop : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // These tests need no screen reader; without a session bus the accessibility bridge
        // only fails to find one, and leaks doing so.
        ::setenv("NO_AT_BRIDGE", "1", 1);
        display_ = std::make_unique<PrivateDisplay>();
    }
    static void TearDownTestSuite() { display_.reset(); }

    void SetUp() override {
        if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no X display (Xvfb missing?)";
        other_ = XOpenDisplay(nullptr);
        ASSERT_NE(other_, nullptr);
    }
    void TearDown() override {
        if (other_) XCloseDisplay(other_);
    }
    // Runs the main loop until `done`, however long a busy machine takes (ctest ends a test that
    // never gets there).
    static void spin_until(const std::function<bool()>& done) {
        while (!done()) {
            while (gtk_events_pending()) gtk_main_iteration();
            std::this_thread::sleep_for(5ms);
        }
    }
    // Another X client, as the physician's keyboard or another program.
    void fake_key(KeySym sym, bool down) {
        XTestFakeKeyEvent(other_, XKeysymToKeycode(other_, sym), down ? True : False, CurrentTime);
        XSync(other_, False);
    }

    Display* other_ = nullptr;
    static inline std::unique_ptr<PrivateDisplay> display_;
};

TEST_F(LinuxDesktop, PatientTextIsOfferedAsTextWithThePasswordManagerHint) {
    linux_os::GtkTextClipboard clipboard;
    ASSERT_EQ(clipboard.set_text("Tansiyon 120/80\n\nKontrol", Sensitivity::secret), std::nullopt);
    GtkClipboard* selection = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    g_autofree gchar* text = gtk_clipboard_wait_for_text(selection);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "Tansiyon 120/80\n\nKontrol");

    GtkSelectionData* hint = gtk_clipboard_wait_for_contents(selection, gdk_atom_intern("x-kde-passwordManagerHint", FALSE));
    ASSERT_NE(hint, nullptr);
    const auto* data = reinterpret_cast<const char*>(gtk_selection_data_get_data(hint));
    EXPECT_EQ(std::string(data, static_cast<size_t>(gtk_selection_data_get_length(hint))), "secret");
    gtk_selection_data_free(hint);

    ASSERT_EQ(clipboard.set_text("", Sensitivity::normal), std::nullopt);
    EXPECT_EQ(clipboard.read_text()->text, "");
    GtkSelectionData* none = gtk_clipboard_wait_for_contents(selection, gdk_atom_intern("x-kde-passwordManagerHint", FALSE));
    EXPECT_TRUE(none == nullptr || gtk_selection_data_get_length(none) <= 0);
    if (none) gtk_selection_data_free(none);
}

TEST_F(LinuxDesktop, AKeyHeldByAnotherClientIsReportedAndTheProgramLivesOn) {
    const KeyCode f9 = XKeysymToKeycode(other_, XK_F9);
    XGrabKey(other_, f9, 0, DefaultRootWindow(other_), False, GrabModeAsync, GrabModeAsync);
    XSync(other_, False);

    linux_os::X11Hotkeys hotkeys(gdk_display_get_default());
    const auto f9_result = hotkeys.grab(default_dictation_key);
    ASSERT_TRUE(f9_result.has_value());
    EXPECT_THAT(*f9_result, ::testing::HasSubstr("BadAccess"));
    EXPECT_EQ(hotkeys.grab(default_transfer_key), std::nullopt);
}

TEST_F(LinuxDesktop, AKeyGivenUpIsFreeForAnotherClientAtOnceAndAChordNeedsItsModifiers) {
    linux_os::X11Hotkeys hotkeys(gdk_display_get_default());
    const KeyChord chord = *parse_key("Ctrl+Alt+K");
    std::vector<std::string> seen;
    hotkeys.set_press_handler([&](const KeyChord& key, unsigned) { seen.push_back(key_text(key)); });
    ASSERT_EQ(hotkeys.grab(default_transfer_key), std::nullopt);
    ASSERT_EQ(hotkeys.grab(chord), std::nullopt);

    // K alone is not the chord; with Ctrl and Alt held it is.
    fake_key(XK_k, true);
    fake_key(XK_k, false);
    for (const KeySym modifier : {XK_Control_L, XK_Alt_L}) fake_key(modifier, true);
    fake_key(XK_k, true);
    fake_key(XK_k, false);
    for (const KeySym modifier : {XK_Alt_L, XK_Control_L}) fake_key(modifier, false);
    spin_until([&] { return !seen.empty(); });
    EXPECT_EQ(seen, std::vector<std::string>{"Ctrl+Alt+K"});

    // Another client's grab of F8 is refused while the program holds it, and taken once it gives it back.
    static int grab_error = 0;
    auto other_grabs_f8 = [&] {
        grab_error = 0;
        const auto previous = XSetErrorHandler([](Display*, XErrorEvent* e) {
            grab_error = e->error_code;
            return 0;
        });
        XGrabKey(other_, XKeysymToKeycode(other_, XK_F8), 0, DefaultRootWindow(other_), False, GrabModeAsync,
                 GrabModeAsync);
        XSync(other_, False);
        XSetErrorHandler(previous);
        return grab_error == 0;
    };
    EXPECT_FALSE(other_grabs_f8());
    EXPECT_EQ(grab_error, BadAccess);
    hotkeys.release(default_transfer_key);
    EXPECT_TRUE(other_grabs_f8()) << "given back at once";
    XUngrabKey(other_, XKeysymToKeycode(other_, XK_F8), 0, DefaultRootWindow(other_));
    XSync(other_, False);
}

// The main loop's scheduler, counting the pieces of work it has run.
struct CountingScheduler final : Scheduler {
    void sleep(Millis duration) override { inner.sleep(duration); }
    void after(Millis delay, std::function<void()> work) override {
        inner.after(delay, [this, work = std::move(work)] {
            ++runs;
            work();
        });
    }
    linux_os::GlibScheduler inner;
    int runs = 0;
};

TEST_F(LinuxDesktop, AGrabbedKeyReachesTheFacilityWithAndWithoutLockStatesAndItsReleaseIsFound) {
    linux_os::X11Hotkeys hotkeys(gdk_display_get_default());
    CountingScheduler scheduler;
    std::vector<ShortcutEvent> seen;
    ShortcutFacility facility(hotkeys, scheduler, [&](const ShortcutEvent& e) { seen.push_back(e); });
    ASSERT_EQ(facility.register_key(KeyRole::transfer, default_transfer_key), std::nullopt);

    for (const KeySym lock : std::array<KeySym, 3>{NoSymbol, XK_Caps_Lock, XK_Num_Lock}) {
        seen.clear();
        if (lock != NoSymbol) {
            fake_key(lock, true);
            fake_key(lock, false);
        }
        fake_key(XK_F8, true);
        spin_until([&] { return !seen.empty(); });
        const int samples = scheduler.runs;
        spin_until([&] { return scheduler.runs >= samples + 3; });  // release samples while it is held
        ASSERT_EQ(seen.size(), 1u) << "held F8 must give its press only";
        EXPECT_EQ(seen[0], (ShortcutEvent{KeyRole::transfer, KeyState::pressed}));
        fake_key(XK_F8, false);
        spin_until([&] { return seen.size() == 2; });
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[1].state, KeyState::released);
        if (lock != NoSymbol) {  // lock states toggle: switch them off again
            fake_key(lock, true);
            fake_key(lock, false);
        }
    }
}

}  // namespace
}  // namespace kalemo
#endif
