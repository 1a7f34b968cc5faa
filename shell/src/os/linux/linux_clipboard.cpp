#include "os/linux/linux_clipboard.hpp"

#include <gdk/gdkx.h>

#include <memory>

#include "core/wipe.hpp"

#include "os/linux/linux_programs.hpp"

namespace kalemo::linux_os {

namespace {

constexpr guint text_target = 0;
constexpr guint password_hint_target = 1;
constexpr const char* password_hint = "x-kde-passwordManagerHint";

// Tells the requestor that the conversion failed: it receives nothing.
void refuse(const XSelectionRequestEvent& request) {
    XEvent notify{};
    notify.xselection.type = SelectionNotify;
    notify.xselection.display = request.display;
    notify.xselection.requestor = request.requestor;
    notify.xselection.selection = request.selection;
    notify.xselection.target = request.target;
    notify.xselection.property = None;
    notify.xselection.time = request.time;
    XSendEvent(request.display, request.requestor, False, NoEventMask, &notify);
    XFlush(request.display);
}

}  // namespace

struct GtkTextClipboard::Offer {
    GtkTextClipboard* owner;
    std::string text;
    Sensitivity sensitivity;
    ReadGate admit;
    ReadHandler on_read;
    // The note offered for a paste is wiped once another text (the restore) replaces it.
    ~Offer() { wipe(text); }
};

GtkTextClipboard::GtkTextClipboard() : clipboard_(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD)) {
    gdk_window_add_filter(nullptr, &GtkTextClipboard::watch_requests, this);
}

GtkTextClipboard::~GtkTextClipboard() {
    gdk_window_remove_filter(nullptr, &GtkTextClipboard::watch_requests, this);
    if (current_) current_->owner = nullptr;
}

std::optional<ClipboardText> GtkTextClipboard::read_text() {
    // Our own offer is answered from memory: the round trip through the X server would give the
    // same text, and an empty text would come back as no text at all.
    if (current_) return ClipboardText{current_->text, current_->sensitivity};
    g_autofree gchar* text = gtk_clipboard_wait_for_text(clipboard_);
    if (!text) return std::nullopt;
    ClipboardText read{text};
    wipe(text, read.text.size());
    // A password manager's secret keeps its mark when it comes back.
    GdkAtom* targets = nullptr;
    gint count = 0;
    if (gtk_clipboard_wait_for_targets(clipboard_, &targets, &count)) {
        const GdkAtom hint = gdk_atom_intern_static_string(password_hint);
        for (gint i = 0; i < count; ++i)
            if (targets[i] == hint) read.sensitivity = Sensitivity::secret;
        g_free(targets);
    }
    return read;
}

std::optional<ClipboardError> GtkTextClipboard::set_text(const std::string& text, Sensitivity sensitivity) {
    return place(text, sensitivity, nullptr, nullptr);
}

std::optional<ClipboardError> GtkTextClipboard::offer_text(const std::string& text, ReadGate admit,
                                                           ReadHandler on_read) {
    return place(text, Sensitivity::secret, std::move(admit), std::move(on_read));
}

void GtkTextClipboard::withdraw() {
    // Giving up the selection leaves it without owner: an empty clipboard, also for managers.
    if (current_) gtk_clipboard_clear(clipboard_);
}

std::optional<ClipboardError> GtkTextClipboard::place(const std::string& text, Sensitivity sensitivity,
                                                      ReadGate admit, ReadHandler on_read) {
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_text_targets(list, text_target);
    if (sensitivity == Sensitivity::secret)
        gtk_target_list_add(list, gdk_atom_intern_static_string(password_hint), 0, password_hint_target);
    gint count = 0;
    GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
    gtk_target_list_unref(list);

    auto offer = std::make_unique<Offer>(Offer{this, text, sensitivity, std::move(admit), std::move(on_read)});
    Offer* raw = offer.get();
    const gboolean placed = gtk_clipboard_set_with_data(clipboard_, targets, static_cast<guint>(count),
        &GtkTextClipboard::provide, &GtkTextClipboard::clear, raw);
    gtk_target_table_free(targets, count);
    if (!placed) return ClipboardError::place_failed;
    offer.release();  // owned by the clipboard until clear()
    current_ = raw;
    // Ordinary text may outlive the program through a clipboard manager; patient text may not.
    if (sensitivity == Sensitivity::normal) gtk_clipboard_set_can_store(clipboard_, nullptr, 0);
    return std::nullopt;
}

void GtkTextClipboard::provide(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data) {
    const auto* offer = static_cast<Offer*>(data);
    if (info == password_hint_target) {
        static constexpr char secret[] = "secret";
        gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
            reinterpret_cast<const guchar*>(secret), sizeof secret - 1);
        return;
    }
    gtk_selection_data_set_text(selection, offer->text.data(), static_cast<gint>(offer->text.size()));
}

void GtkTextClipboard::clear(GtkClipboard*, gpointer data) {
    std::unique_ptr<Offer> offer(static_cast<Offer*>(data));
    if (offer->owner && offer->owner->current_ == offer.get()) offer->owner->current_ = nullptr;
}

// Sees each request before GTK answers it. Only requests for text count as a read (MULTIPLE may
// carry one): asking for the list of targets or for the password-manager hint reads nothing of the
// note.
GdkFilterReturn GtkTextClipboard::watch_requests(GdkXEvent* xevent, GdkEvent*, gpointer data) {
    const auto* event = static_cast<XEvent*>(xevent);
    auto* self = static_cast<GtkTextClipboard*>(data);
    if (event->type != SelectionRequest || !self->current_ || !self->current_->admit) return GDK_FILTER_CONTINUE;
    const XSelectionRequestEvent& request = event->xselectionrequest;
    GdkDisplay* display = gdk_x11_lookup_xdisplay(request.display);
    if (!display || request.selection != gdk_x11_get_xatom_by_name_for_display(display, "CLIPBOARD"))
        return GDK_FILTER_CONTINUE;
    GdkAtom target = gdk_x11_xatom_to_atom_for_display(display, request.target);
    const bool text = gtk_targets_include_text(&target, 1) ||
                      target == gdk_atom_intern_static_string("MULTIPLE");
    if (!text) return GDK_FILTER_CONTINUE;
    const auto reader = program_of(request.display, request.requestor);
    if (!reader) return GDK_FILTER_CONTINUE;  // our own process
    if (!self->current_->admit(reader)) {
        refuse(request);
        return GDK_FILTER_REMOVE;
    }
    if (!self->current_->on_read) return GDK_FILTER_CONTINUE;
    // Told later, on its own: the request is answered first, and the paste may take the clipboard.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer job) -> gboolean {
            (*static_cast<ReadHandler*>(job))();
            return G_SOURCE_REMOVE;
        },
        std::make_unique<ReadHandler>(self->current_->on_read).release(),
        [](gpointer job) { std::unique_ptr<ReadHandler>(static_cast<ReadHandler*>(job)); });
    return GDK_FILTER_CONTINUE;
}

}  // namespace kalemo::linux_os
