/*
 * Stores journal keys as items in the default keyring, looks them up and deletes them, with
 * blocking libsecret calls. keep makes a random handle, files the key under it and returns it;
 * find and forget use that handle as the search attribute. keep and reachable share the same first
 * steps, a connection and then an unlocked default collection, while find searches the service
 * without choosing a collection. No state is held between calls, so the caller must hold on to the
 * handle.
 */
#include "os/linux/secret_service_keys.hpp"

#include <libsecret/secret.h>

#include <cstring>
#include <iostream>
#include <string>

#include "core/support_log.hpp"

namespace kalemo::linux_os {

namespace {

// Name of the one attribute items are filed and searched under. Items already stored carry it, so
// changing it would put them out of find's reach.
constexpr const char* handle_attribute = "anahtar";

const SecretSchema* journal_schema() {
    // Static, so the pointer handed to libsecret stays valid after the call; the entry with a null
    // name ends the attribute list.
    static const SecretSchema schema = {
        "com.kalemo.desktop.NotGunlugu",
        SECRET_SCHEMA_NONE,
        {{handle_attribute, SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

GHashTable* handle_attributes(std::string_view handle) {
    // No destroy function for the names, which are a constant, but g_free for the values, which
    // are copies. g_strndup also adds the ending NUL that a string_view need not have.
    GHashTable* attributes = g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, g_free);
    g_hash_table_insert(attributes, const_cast<char*>(handle_attribute), g_strndup(handle.data(), handle.size()));
    return attributes;
}

// The message text goes to stderr only; the support log gets just the numeric code. `error` may be
// null, as a lookup can come back empty without one.
void log_failure(const char* what, GError* error) {
    std::cerr << "Kalemo anahtarlik: " << what << ": " << (error ? error->message : "bilinmeyen hata") << '\n';
    log_line(LogLine::failure(LogCode("anahtarlik"), LogCode(error ? std::to_string(error->code) : "bilinmiyor")));
}

// The session's Secret Service, or nothing when none answers on the session bus.
SecretService* connect(bool load_collections) {
    g_autoptr(GError) error = nullptr;
    // Collections are loaded only for callers that go on to open the default one; find does
    // without them.
    SecretService* service = secret_service_get_sync(
        static_cast<SecretServiceFlags>(SECRET_SERVICE_OPEN_SESSION |
                                        (load_collections ? SECRET_SERVICE_LOAD_COLLECTIONS : 0)),
        nullptr, &error);
    if (!service) log_failure("baglanilamadi", error);
    return service;
}

// The default collection ("login") when it exists and is unlocked; unlocking would need a prompt.
SecretCollection* open_default_collection(SecretService* service) {
    g_autoptr(GError) error = nullptr;
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    if (!collection) {
        log_failure("varsayilan anahtarlik yok", error);
        return nullptr;
    }
    if (secret_collection_get_locked(collection)) {
        std::cerr << "Kalemo anahtarlik: varsayilan anahtarlik kilitli\n";
        log_line(LogLine::failure(LogCode("anahtarlik"), LogCode("kilitli")));
        // A plain pointer here, so this early return has to drop the reference itself; on success
        // it passes to the caller.
        g_object_unref(collection);
        return nullptr;
    }
    return collection;
}

}  // namespace

std::optional<std::string> SecretServiceKeys::keep(const JournalKey& key) {
    g_autoptr(SecretService) service = connect(true);
    if (!service) return {};
    g_autoptr(SecretCollection) collection = open_default_collection(service);
    if (!collection) return {};
    g_autofree gchar* handle = g_uuid_string_random();
    g_autoptr(GHashTable) attributes = handle_attributes(handle);
    // The key is raw bytes that may contain zeros, so its length is given explicitly.
    SecretValue* value = secret_value_new(reinterpret_cast<const gchar*>(key.data()), JournalKey::size,
                                          "application/octet-stream");
    g_autoptr(GError) error = nullptr;
    g_autoptr(SecretItem) item = secret_item_create_sync(collection, journal_schema(), attributes,
                                                         "Kalemo aktarilmamis not anahtari", value,
                                                         SECRET_ITEM_CREATE_NONE, nullptr, &error);
    // Released before the result is checked, so success and failure both let go of it.
    secret_value_unref(value);
    if (!item) {
        log_failure("anahtar saklanamadi", error);
        return {};
    }
    return std::string(handle);
}

std::optional<JournalKey> SecretServiceKeys::find(std::string_view handle) {
    g_autoptr(SecretService) service = connect(false);
    if (!service) return {};
    g_autoptr(GHashTable) attributes = handle_attributes(handle);
    g_autoptr(GError) error = nullptr;
    // Without SECRET_SEARCH_UNLOCK: an item in a locked keyring stays out of reach rather than prompting.
    GList* items = secret_service_search_sync(service, journal_schema(), attributes, SECRET_SEARCH_LOAD_SECRETS,
                                              nullptr, &error);
    std::optional<JournalKey> key;
    // Stops at the first item with a usable key; items without a loaded secret or with one of
    // another size are passed over.
    for (GList* node = items; node && !key; node = node->next) {
        SecretValue* value = secret_item_get_secret(SECRET_ITEM(node->data));
        if (!value) continue;
        gsize size = 0;
        const gchar* bytes = secret_value_get(value, &size);
        // Only an exact length is copied, as memcpy fills a JournalKey of fixed size.
        if (size == JournalKey::size) {
            key.emplace();
            std::memcpy(key->data(), bytes, size);
        }
        secret_value_unref(value);
    }
    g_list_free_full(items, g_object_unref);
    if (error) log_failure("anahtar aranamadi", error);
    return key;
}

// Goes through the same checks as keep but stores nothing. A negative answer leaves a line in the
// log each time.
bool SecretServiceKeys::reachable() {
    g_autoptr(SecretService) service = connect(true);
    if (!service) return false;
    g_autoptr(SecretCollection) collection = open_default_collection(service);
    return collection != nullptr;
}

void SecretServiceKeys::forget(std::string_view handle) {
    g_autoptr(GHashTable) attributes = handle_attributes(handle);
    g_autoptr(GError) error = nullptr;
    // False without an error means that no item matched, which is no failure: forgetting an
    // unknown handle stays silent.
    if (!secret_password_clearv_sync(journal_schema(), attributes, nullptr, &error) && error)
        log_failure("anahtar silinemedi", error);
}

}  // namespace kalemo::linux_os
