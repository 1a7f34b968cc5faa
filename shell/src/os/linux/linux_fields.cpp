#include "os/linux/linux_fields.hpp"

#include <atspi/atspi.h>
#include <gio/gio.h>

#include <cstring>
#include <optional>

#include "core/wipe.hpp"

namespace kalemo::linux_os {
namespace {

// One call to a program that does not answer must not hold the window thread: each call gives up
// after this long, and a program that needs longer counts as showing nothing.
constexpr gint call_timeout_ms = 250;

constexpr gint status_timeout_ms = 500;

std::optional<bool> accessibility_on(GDBusConnection* bus) {
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(bus, "org.a11y.Bus", "/org/a11y/bus",
        "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, status_timeout_ms, nullptr, nullptr);
    if (!reply) return std::nullopt;
    g_autoptr(GVariant) value = nullptr;
    g_variant_get(reply, "(v)", &value);
    if (!g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) return std::nullopt;
    return g_variant_get_boolean(value) != FALSE;
}

bool switch_accessibility(GDBusConnection* bus, bool on) {
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(bus, "org.a11y.Bus", "/org/a11y/bus",
        "org.freedesktop.DBus.Properties", "Set",
        g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(on)), nullptr,
        G_DBUS_CALL_FLAGS_NONE, status_timeout_ms, nullptr, nullptr);
    return reply != nullptr;
}

AtspiAccessible* application_of(guint pid) {
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop) return nullptr;
    AtspiAccessible* found = nullptr;
    const gint count = atspi_accessible_get_child_count(desktop, nullptr);
    for (gint i = 0; i < count && !found; ++i) {
        AtspiAccessible* application = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (!application) continue;
        if (atspi_accessible_get_process_id(application, nullptr) == pid) found = application;
        else g_object_unref(application);
    }
    g_object_unref(desktop);
    return found;
}

AtspiAccessible* first_focused(AtspiCollection* collection, AtspiMatchRule* rule) {
    GArray* matches = atspi_collection_get_matches(collection, rule, ATSPI_Collection_SORT_ORDER_CANONICAL, 1,
                                                   TRUE, nullptr);
    AtspiAccessible* focused = nullptr;
    if (matches && matches->len > 0) {
        focused = g_array_index(matches, AtspiAccessible*, 0);
        for (guint i = 1; i < matches->len; ++i) g_object_unref(g_array_index(matches, AtspiAccessible*, i));
    }
    if (matches) g_array_free(matches, TRUE);
    return focused;
}

// The application's active window, where the keyboard focus is; the application itself otherwise.
AtspiAccessible* active_window(AtspiAccessible* application) {
    const gint count = atspi_accessible_get_child_count(application, nullptr);
    for (gint i = 0; i < count; ++i) {
        AtspiAccessible* window = atspi_accessible_get_child_at_index(application, i, nullptr);
        if (!window) continue;
        AtspiStateSet* states = atspi_accessible_get_state_set(window);
        const bool active = states && atspi_state_set_contains(states, ATSPI_STATE_ACTIVE);
        if (states) g_object_unref(states);
        if (active) return window;
        g_object_unref(window);
    }
    return static_cast<AtspiAccessible*>(g_object_ref(application));
}

// The element of `application` whose state says it has the keyboard focus.
AtspiAccessible* focused_in(AtspiAccessible* application) {
    // Chromium keeps a page's tree dormant until a client asks something of the application.
    if (GHashTable* attributes = atspi_accessible_get_attributes(application, nullptr)) g_hash_table_unref(attributes);
    AtspiAccessible* window = active_window(application);
    AtspiCollection* collection = atspi_accessible_get_collection_iface(window);
    g_object_unref(window);
    if (!collection) return nullptr;
    AtspiStateSet* states = atspi_state_set_new(nullptr);
    atspi_state_set_add(states, ATSPI_STATE_FOCUSED);
    AtspiMatchRule* rule = atspi_match_rule_new(states, ATSPI_Collection_MATCH_ALL, nullptr,
        ATSPI_Collection_MATCH_NONE, nullptr, ATSPI_Collection_MATCH_NONE, nullptr, ATSPI_Collection_MATCH_NONE,
        FALSE);
    // A tree just woken shows the page itself focused until its elements are filled in (tens of
    // ms): that is no answer yet, and the receipt looks again later rather than holding the loop.
    AtspiAccessible* focused = first_focused(collection, rule);
    if (focused && atspi_accessible_get_role(focused, nullptr) == ATSPI_ROLE_DOCUMENT_WEB) {
        g_object_unref(focused);
        focused = nullptr;
    }
    g_object_unref(rule);
    g_object_unref(states);
    g_object_unref(collection);
    return focused;
}

}  // namespace

AtspiFields::AtspiFields() {
    // Browsers look at the session's accessibility when they start: programs started after this
    // one show their trees. The desktop keeps the setting, so it is put back at exit.
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus_ && accessibility_on(bus_) == false) switched_on_ = switch_accessibility(bus_, true);
    ready_ = atspi_init() >= 0;
    // -1: no longer grace for programs that have just started, which a hung one would get.
    if (ready_) atspi_set_timeout(call_timeout_ms, -1);
}

AtspiFields::~AtspiFields() {
    if (switched_on_) switch_accessibility(bus_, false);
    if (bus_) g_object_unref(bus_);
}

std::optional<FocusedField> AtspiFields::focused_field(const Program& program) {
    if (!ready_ || program.by != Program::By::process) return std::nullopt;
    AtspiAccessible* application = application_of(static_cast<guint>(program.id));
    if (!application) return std::nullopt;
    AtspiAccessible* focused = focused_in(application);
    g_object_unref(application);
    if (!focused) return std::nullopt;
    FocusedField field;
    if (AtspiStateSet* states = atspi_accessible_get_state_set(focused)) {
        field.editable = atspi_state_set_contains(states, ATSPI_STATE_EDITABLE);
        field.single_line = atspi_state_set_contains(states, ATSPI_STATE_SINGLE_LINE);
        g_object_unref(states);
    }
    if (AtspiText* text = atspi_accessible_get_text_iface(focused)) {
        const gint count = atspi_text_get_character_count(text, nullptr);
        if (count > 0) {
            if (gchar* content = atspi_text_get_text(text, 0, count, nullptr)) {
                field.text = content;
                wipe(content, std::strlen(content));
                g_free(content);
            }
        }
        g_object_unref(text);
    }
    g_object_unref(focused);
    return field;
}

}  // namespace kalemo::linux_os
