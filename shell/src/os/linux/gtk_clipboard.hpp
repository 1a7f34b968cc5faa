#pragma once
// The GTK clipboard (the X CLIPBOARD selection). Text is offered under the usual text targets;
// patient text also under "x-kde-passwordManagerHint" = "secret", which clipboard managers that
// keep a history read as "do not record". Window thread only.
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

private:
    struct Offer;
    static void provide(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer offer);
    static void withdraw(GtkClipboard*, gpointer offer);

    GtkClipboard* clipboard_;
    Offer* current_ = nullptr;  // our text while we own the selection
};

}  // namespace kalemo::linux_os
