// Another desktop program for the end-to-end tests: the HBYS field that receives the paste, the
// physician's clipboard, the desktop's clipboard manager, and a program that holds a key. One mode
// per run:
//   textfield FILE [MS|never|second-connection]
//                         a window with a multi-line text field; its text goes to FILE on each change,
//                         and each Control press is printed as "control <CLOCK_MONOTONIC ms>", each
//                         function key that reaches it as "key <name>" ("key F8"). With MS,
//                         Ctrl+V reads the clipboard only MS later (a busy program); with "never", not at
//                         all (a window that takes no paste); with "second-connection", through another X
//                         connection of the same process, as Wine does. Each read is printed as "read <ms>".
//   focus-pointer-root    gives the keyboard focus to whichever window is under the pointer, as a
//                         session without a window manager has it
//   clipboard-set TEXT    owns the clipboard with TEXT until another program takes it (or 5 min)
//   clipboard-set-secret TEXT
//                         the same, offered as a password manager offers a secret (with
//                         x-kde-passwordManagerHint = "secret")
//   clipboard-get [TARGET]
//                         prints the clipboard's text (or the data under TARGET); exit status 1 when
//                         there is none
//   clipboard-targets     prints the clipboard's targets, one a line
//   clipboard-manager     the desktop's clipboard manager (CLIPBOARD_MANAGER): asked to save the
//                         clipboard (SAVE_TARGETS, as GTK's gtk_clipboard_store asks when its program
//                         ends), it keeps the clipboard's text, prints "saved <text>" (as JSON), takes
//                         the clipboard over and serves that text until another program takes it
//   grab-key KEYSYM       holds KEYSYM system-wide with no modifiers until killed
//   close-window ID       asks the window to close, as a window manager's close button does
// Each long-running mode prints "ready" (textfield: "ready <window id>") once it is in place.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

namespace {

std::string output_file;
int paste_delay_ms = 0;  // -1: never
bool second_connection = false;

double monotonic_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Reads the clipboard as the text view's own paste would, and inserts the text at the cursor.
gboolean paste_late(gpointer view) {
    std::printf("read %.3f\n", monotonic_ms());
    std::fflush(stdout);
    g_autofree gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    if (text) gtk_text_buffer_insert_at_cursor(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), text, -1);
    return G_SOURCE_REMOVE;
}

// The clipboard's text as a program reads it through a connection of its own to the X server.
std::string read_on_second_connection() {
    Display* other = XOpenDisplay(nullptr);
    if (!other) return {};
    const Window window = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 1, 1, 0, 0, 0);
    const Atom property = XInternAtom(other, "KALEMO_PEER", False);
    XConvertSelection(other, XInternAtom(other, "CLIPBOARD", False), XInternAtom(other, "UTF8_STRING", False),
                      property, window, CurrentTime);
    XFlush(other);
    XEvent event{};
    do XNextEvent(other, &event);
    while (event.type != SelectionNotify);
    std::string text;
    if (event.xselection.property != None) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, left = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(other, window, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count, &left,
                               &data) == Success && data) {
            text.assign(reinterpret_cast<const char*>(data), count);
            XFree(data);
        }
    }
    XDestroyWindow(other, window);
    XCloseDisplay(other);
    return text;
}

void save_text(GtkTextBuffer* buffer, gpointer) {
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    g_autofree gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    const std::string partial = output_file + ".part";
    std::ofstream(partial, std::ios::binary) << text;
    std::rename(partial.c_str(), output_file.c_str());
}

int textfield(const char* file, const char* delay) {
    output_file = file;
    second_connection = delay && std::strcmp(delay, "second-connection") == 0;
    if (delay && !second_connection) paste_delay_ms = std::strcmp(delay, "never") == 0 ? -1 : std::atoi(delay);
    std::ofstream(output_file, std::ios::binary) << "";
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "HBYS");
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 200);
    gtk_window_move(GTK_WINDOW(window), 600, 50);
    GtkWidget* view = gtk_text_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), "changed", G_CALLBACK(save_text), nullptr);
    g_signal_connect(view, "key-press-event", G_CALLBACK(+[](GtkWidget* field, GdkEventKey* event, gpointer) -> gboolean {
        const bool ctrl_v = (event->state & GDK_CONTROL_MASK) && (event->keyval == GDK_KEY_v || event->keyval == GDK_KEY_V);
        if (ctrl_v && second_connection) {
            std::printf("read %.3f\n", monotonic_ms());
            std::fflush(stdout);
            const std::string text = read_on_second_connection();
            gtk_text_buffer_insert_at_cursor(gtk_text_view_get_buffer(GTK_TEXT_VIEW(field)), text.c_str(), -1);
            return TRUE;
        }
        if (ctrl_v && paste_delay_ms != 0) {
            if (paste_delay_ms > 0) g_timeout_add(static_cast<guint>(paste_delay_ms), paste_late, field);
            return TRUE;
        }
        if (event->keyval >= GDK_KEY_F1 && event->keyval <= GDK_KEY_F35) {
            std::printf("key %s\n", gdk_keyval_name(event->keyval));
            std::fflush(stdout);
            return FALSE;
        }
        if (event->keyval != GDK_KEY_Control_L) return FALSE;
        std::printf("control %.3f\n", monotonic_ms());
        std::fflush(stdout);
        return FALSE;
    }), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(view);
    g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer) -> gboolean {
        std::printf("ready %lu\n", GDK_WINDOW_XID(gtk_widget_get_window(w)));
        std::fflush(stdout);
        return FALSE;
    }), nullptr);
    gtk_main();
    return 0;
}

int clipboard_set(const char* text, bool secret) {
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_text_targets(list, 0);
    if (secret) gtk_target_list_add(list, gdk_atom_intern_static_string("x-kde-passwordManagerHint"), 0, 1);
    gint count = 0;
    GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
    gtk_target_list_unref(list);
    // Serves the text until another program takes the clipboard over.
    gtk_clipboard_set_with_data(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), targets, static_cast<guint>(count),
        +[](GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data) {
            if (info == 1) {
                static const char hint[] = "secret";
                gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                    reinterpret_cast<const guchar*>(hint), sizeof hint - 1);
                return;
            }
            gtk_selection_data_set_text(selection, static_cast<const char*>(data), -1);
        },
        +[](GtkClipboard*, gpointer) { gtk_main_quit(); }, const_cast<char*>(text));
    gtk_target_table_free(targets, count);
    g_timeout_add_seconds(300, +[](gpointer) -> gboolean { gtk_main_quit(); return G_SOURCE_REMOVE; }, nullptr);
    std::printf("ready\n");
    std::fflush(stdout);
    gtk_main();
    return 0;
}

int clipboard_get(const char* target) {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (target) {
        GtkSelectionData* data = gtk_clipboard_wait_for_contents(clipboard, gdk_atom_intern(target, FALSE));
        if (!data) return 1;
        gint length = 0;
        const guchar* bytes = gtk_selection_data_get_data_with_length(data, &length);
        const bool present = bytes && length >= 0;
        if (present) std::fwrite(bytes, 1, static_cast<size_t>(length), stdout);
        gtk_selection_data_free(data);
        return present ? 0 : 1;
    }
    g_autofree gchar* text = gtk_clipboard_wait_for_text(clipboard);
    if (!text) return 1;
    std::fputs(text, stdout);
    return 0;
}

int clipboard_targets() {
    GdkAtom* targets = nullptr;
    gint count = 0;
    if (!gtk_clipboard_wait_for_targets(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), &targets, &count)) return 1;
    for (gint i = 0; i < count; ++i) {
        g_autofree gchar* name = gdk_atom_name(targets[i]);
        std::printf("%s\n", name);
    }
    g_free(targets);
    return 0;
}

int grab_key(const char* keysym_name) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 2;
    const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(keysym_name));
    for (unsigned modifiers : {0u, static_cast<unsigned>(LockMask), static_cast<unsigned>(Mod2Mask),
             static_cast<unsigned>(LockMask | Mod2Mask)})
        XGrabKey(display, code, modifiers, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync);
    XSync(display, False);
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
    }
}

// The freedesktop clipboard manager protocol, the part a program ending uses: it converts
// CLIPBOARD_MANAGER to SAVE_TARGETS, the manager reads the clipboard, owns it, and then answers.
// Text alone is kept (UTF8_STRING), whatever targets the request names.
int clipboard_manager() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 2;
    const auto atom = [display](const char* name) { return XInternAtom(display, name, False); };
    const Atom manager = atom("CLIPBOARD_MANAGER"), clipboard = atom("CLIPBOARD"), save = atom("SAVE_TARGETS");
    const Atom targets = atom("TARGETS"), utf8 = atom("UTF8_STRING"), plain_utf8 = atom("text/plain;charset=utf-8");
    const Atom kept = atom("KALEMO_PEER_KEPT");
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display, manager, window, CurrentTime);
    if (XGetSelectionOwner(display, manager) != window) return 1;
    std::printf("ready\n");
    std::fflush(stdout);

    std::string text;
    bool owner = false;
    std::optional<XSelectionRequestEvent> saving;  // the SAVE_TARGETS request not yet answered
    const auto answer = [display](const XSelectionRequestEvent& request, Atom property) {
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.display = request.display;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.property = property;
        reply.xselection.time = request.time;
        XSendEvent(display, request.requestor, False, NoEventMask, &reply);
        XFlush(display);
    };
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == SelectionRequest) {
            const XSelectionRequestEvent& request = event.xselectionrequest;
            // An old requestor names no property: the target is then the property (ICCCM).
            const Atom property = request.property != None ? request.property : request.target;
            if (request.selection == manager && request.target == save && !saving) {
                saving = request;
                XConvertSelection(display, clipboard, utf8, kept, window, CurrentTime);
                XFlush(display);
            } else if (request.selection == clipboard && owner && request.target == targets) {
                const Atom offered[] = {targets, utf8, plain_utf8};
                XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(offered), 3);
                answer(request, property);
            } else if (request.selection == clipboard && owner && (request.target == utf8 || request.target == plain_utf8)) {
                XChangeProperty(display, request.requestor, property, request.target, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
                answer(request, property);
            } else {
                answer(request, None);
            }
        } else if (event.type == SelectionNotify && event.xselection.requestor == window && saving) {
            // The clipboard's text, or none: either way the program that asked is answered, and
            // only text that came is kept.
            if (event.xselection.property != None) {
                Atom type = None;
                int format = 0;
                unsigned long count = 0, after = 0;
                unsigned char* data = nullptr;
                if (XGetWindowProperty(display, window, kept, 0, 1 << 24, True, AnyPropertyType, &type, &format, &count,
                                       &after, &data) == Success && data && format == 8 && type == utf8) {
                    text.assign(reinterpret_cast<const char*>(data), count);
                    XSetSelectionOwner(display, clipboard, window, CurrentTime);
                    owner = XGetSelectionOwner(display, clipboard) == window;
                    std::printf("saved \"");
                    for (const unsigned char c : text) {
                        if (c == '"' || c == '\\') std::printf("\\%c", c);
                        else if (c < 0x20) std::printf("\\u%04x", c);
                        else std::putchar(c);
                    }
                    std::printf("\"\n");
                    std::fflush(stdout);
                }
                if (data) XFree(data);
            }
            answer(*saving, saving->property != None ? saving->property : saving->target);
            saving.reset();
        } else if (event.type == SelectionClear && event.xselectionclear.selection == clipboard) {
            owner = false;
        }
    }
}

int close_window(const char* id) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 2;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = std::stoul(id);
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string mode = argv[1];
    if (mode == "grab-key" && argc == 3) return grab_key(argv[2]);
    if (mode == "close-window" && argc == 3) return close_window(argv[2]);
    if (mode == "focus-pointer-root") {
        Display* display = XOpenDisplay(nullptr);
        if (!display) return 1;
        XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
        XSync(display, False);
        XCloseDisplay(display);
        return 0;
    }
    if (mode == "clipboard-manager" && argc == 2) return clipboard_manager();
    gtk_init(&argc, &argv);
    if (mode == "textfield" && (argc == 3 || argc == 4)) return textfield(argv[2], argc == 4 ? argv[3] : nullptr);
    if (mode == "clipboard-set" && argc == 3) return clipboard_set(argv[2], false);
    if (mode == "clipboard-set-secret" && argc == 3) return clipboard_set(argv[2], true);
    if (mode == "clipboard-get") return clipboard_get(argc == 3 ? argv[2] : nullptr);
    if (mode == "clipboard-targets") return clipboard_targets();
    return 2;
}
