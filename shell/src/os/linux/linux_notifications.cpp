#include "os/linux/linux_notifications.hpp"

#include <gio/gio.h>

namespace kalemo::linux_os {

DesktopNotifier::~DesktopNotifier() {
    if (bus_) g_object_unref(bus_);
}

void DesktopNotifier::notify(const std::string& title, const std::string& body) {
    // Kept: a call still on its way is dropped with the last reference to its connection.
    if (!bus_) bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GDBusConnection* bus = bus_;
    if (!bus) return;
    // Daemons may read the body as markup: the text is shown as it is.
    g_autofree gchar* shown = g_markup_escape_text(body.c_str(), -1);
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(2));  // stays until read
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("com.kalemo.desktop"));
    g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.Notifications", "Notify",
        g_variant_new("(susssasa{sv}i)", "Kalemo", 0u, "dialog-warning", title.c_str(), shown, &actions, &hints, -1),
        nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

}  // namespace kalemo::linux_os
