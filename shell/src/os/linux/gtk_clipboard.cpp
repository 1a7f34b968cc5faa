#include "os/linux/gtk_clipboard.hpp"

#include <memory>

namespace kalemo::linux_os {

namespace {
constexpr guint text_target = 0;
constexpr guint password_hint_target = 1;
}  // namespace

struct GtkTextClipboard::Offer {
    GtkTextClipboard* owner;
    std::string text;
};

GtkTextClipboard::GtkTextClipboard() : clipboard_(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD)) {}

GtkTextClipboard::~GtkTextClipboard() {
    if (current_) current_->owner = nullptr;
}

std::optional<std::string> GtkTextClipboard::read_text() {
    // Our own offer is answered from memory: the round trip through the X server would give the
    // same text, and an empty text would come back as no text at all.
    if (current_) return current_->text;
    g_autofree gchar* text = gtk_clipboard_wait_for_text(clipboard_);
    if (!text) return std::nullopt;
    return std::string(text);
}

std::optional<ClipboardError> GtkTextClipboard::set_text(const std::string& text, Sensitivity sensitivity) {
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_text_targets(list, text_target);
    if (sensitivity == Sensitivity::secret)
        gtk_target_list_add(list, gdk_atom_intern_static_string("x-kde-passwordManagerHint"), 0, password_hint_target);
    gint count = 0;
    GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
    gtk_target_list_unref(list);

    auto offer = std::make_unique<Offer>(Offer{this, text});
    Offer* raw = offer.get();
    const gboolean placed = gtk_clipboard_set_with_data(clipboard_, targets, static_cast<guint>(count),
        &GtkTextClipboard::provide, &GtkTextClipboard::withdraw, raw);
    gtk_target_table_free(targets, count);
    if (!placed) return ClipboardError::place_failed;
    offer.release();  // owned by the clipboard until withdraw()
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

void GtkTextClipboard::withdraw(GtkClipboard*, gpointer data) {
    std::unique_ptr<Offer> offer(static_cast<Offer*>(data));
    if (offer->owner && offer->owner->current_ == offer.get()) offer->owner->current_ = nullptr;
}

}  // namespace kalemo::linux_os
