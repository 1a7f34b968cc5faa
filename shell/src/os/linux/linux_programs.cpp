/*
 * Tells which program owns an X window and finds the window with the keyboard focus. A program is
 * named by its process id if the server gives one, otherwise by the client part of the window's
 * id.
 */
#include "os/linux/linux_programs.hpp"

#include <X11/extensions/XRes.h>
#include <unistd.h>

// NOTE: last, for its macros. The connection's resource-id mask, the same for every client of a
// server, is what tells which client created a window.
#include <X11/Xlibint.h>

namespace kalemo::linux_os {
namespace {

// Clearing the mask's bits leaves the part shared by all of one client's ids: with mask 0x1fffff,
// window 0x3a00007 gives 0x3a00000.
XID client_of(Display* display, XID window) { return window & ~display->resource_mask; }

std::optional<pid_t> process_of(Display* display, XID window) {
    int event_base = 0, error_base = 0;
    if (!XResQueryExtension(display, &event_base, &error_base)) return std::nullopt;
    XResClientIdSpec spec{window, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* values = nullptr;
    if (XResQueryClientIds(display, 1, &spec, &count, &values) != Success) return std::nullopt;
    std::optional<pid_t> pid;
    for (long i = 0; i < count; ++i) {
        if (XResGetClientIdType(&values[i]) != XRES_CLIENT_ID_PID) continue;
        // The id is copied out before the reply is freed below; without a positive one the caller
        // falls back to the connection.
        if (const pid_t found = XResGetClientPid(&values[i]); found > 0) pid = found;
    }
    XResClientIdsDestroy(count, values);
    return pid;
}

}  // namespace

std::optional<Program> program_of(Display* display, Window window) {
    // This comparison needs no process id, so it recognises this connection's windows even where
    // the server names none.
    if (client_of(display, window) == client_of(display, display->resource_base)) return std::nullopt;
    if (const auto pid = process_of(display, window)) {
        // Catches windows that this process created through another connection.
        if (*pid == getpid()) return std::nullopt;
        return Program{Program::By::process, static_cast<std::uint64_t>(*pid)};
    }
    return Program{Program::By::connection, client_of(display, window)};
}

Window focused_window(Display* display) {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    // An ordinary window, or None, is returned as it stands; only PointerRoot needs the search.
    if (focus != PointerRoot) return focus;
    Window root = DefaultRootWindow(display);
    Window at = root;
    for (;;) {
        Window root_return = None, child = None;
        int root_x = 0, root_y = 0, x = 0, y = 0;
        unsigned mask = 0;
        // Each round steps into the child under the pointer, until there is none or the pointer is
        // on another screen.
        if (!XQueryPointer(display, at, &root_return, &child, &root_x, &root_y, &x, &y, &mask) || child == None)
            break;
        at = child;
    }
    // Still at the root means the pointer is over no window, so nothing has the focus.
    return at == root ? None : at;
}

}  // namespace kalemo::linux_os
