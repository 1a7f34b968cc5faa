#pragma once
// The GTK clipboard (the X CLIPBOARD selection). Text is offered under the usual text targets;
// patient text also under "x-kde-passwordManagerHint" = "secret", which clipboard managers that
// keep a history read as "do not record". Reads of an offer are told apart by the requestor window
// of each SelectionRequest: a window of the program that has the input focus, or of another one.
// Window thread only.
#include <gtk/gtk.h>

#include "core/clipboard.hpp"

namespace kalemo::linux_os {

class GtkTextClipboard final : public Clipboard {
public:
    GtkTextClipboard();
    ~GtkTextClipboard() override;
    GtkTextClipboard(const GtkTextClipboard&) = delete;
    GtkTextClipboard& operator=(const GtkTextClipboard&) = delete;

    std::optional<std::string> read_text() override;
    std::optional<ClipboardError> set_text(const std::string& text, Sensitivity sensitivity) override;
    std::optional<ClipboardError> offer_text(const std::string& text, ReadHandler on_read) override;
    void withdraw() override;

private:
    struct Offer;
    std::optional<ClipboardError> place(const std::string& text, Sensitivity sensitivity, ReadHandler on_read);
    static void provide(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer offer);
    static void clear(GtkClipboard*, gpointer offer);
    static GdkFilterReturn watch_requests(GdkXEvent* xevent, GdkEvent*, gpointer self);

    GtkClipboard* clipboard_;
    Offer* current_ = nullptr;  // our text while we own the selection
};

}  // namespace kalemo::linux_os
