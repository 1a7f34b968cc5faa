#pragma once
// The GTK clipboard (the X CLIPBOARD selection). Text is offered under the usual text targets;
// patient text also under "x-kde-passwordManagerHint" = "secret", which clipboard managers that
// keep a history read as "do not record" (many ignore it). Patient text is therefore also given
// only to the readers the offer admits: each SelectionRequest for it is judged by the program
// behind its requestor window before GTK answers, and a refused reader is told the conversion
// failed, so it holds nothing. Window thread only.
#include <gtk/gtk.h>

#include "core/clipboard.hpp"

namespace kalemo::linux_os {

class GtkTextClipboard final : public Clipboard {
public:
    GtkTextClipboard();
    ~GtkTextClipboard() override;
    GtkTextClipboard(const GtkTextClipboard&) = delete;
    GtkTextClipboard& operator=(const GtkTextClipboard&) = delete;

    std::optional<ClipboardText> read_text() override;
    std::optional<ClipboardError> set_text(const std::string& text, Sensitivity sensitivity) override;
    std::optional<ClipboardError> offer_text(const std::string& text, ReadGate admit, ReadHandler on_read) override;
    void withdraw() override;

private:
    struct Offer;
    std::optional<ClipboardError> place(const std::string& text, Sensitivity sensitivity, ReadGate admit,
                                        ReadHandler on_read);
    static void provide(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer offer);
    static void clear(GtkClipboard*, gpointer offer);
    static GdkFilterReturn watch_requests(GdkXEvent* xevent, GdkEvent*, gpointer self);

    GtkClipboard* clipboard_;
    Offer* current_ = nullptr;  // our text while we own the selection
};

}  // namespace kalemo::linux_os
