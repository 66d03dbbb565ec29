// GLib's headers use `signals` as a name, which Qt defines as a keyword: include them before any Qt header.
#include <libsecret/secret.h>

#include "kit/KeychainTokenStore.h"

#include <memory>

namespace kit {

namespace {

// A generic-password item: found by service and account alone.
const SecretSchema* linkSchema()
{
    static const SecretSchema schema = {"org.freedesktop.Secret.Generic", SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
struct ValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};

// The item's identity as libsecret attributes; the table owns copies of the texts.
std::unique_ptr<GHashTable, HashTableUnref> attributesOf(const QString& service, const QString& account)
{
    GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(table, g_strdup("service"), g_strdup(service.toUtf8().constData()));
    g_hash_table_insert(table, g_strdup("account"), g_strdup(account.toUtf8().constData()));
    return std::unique_ptr<GHashTable, HashTableUnref>(table);
}

// A failed Secret Service call as a keychain status: the service's own error code, never 0 (success)
// and never the not-found code, which libsecret reports as an empty answer rather than an error.
KeychainError refusal(GError* raw)
{
    const std::unique_ptr<GError, ErrorFree> error(raw);
    const qint32 code = error ? error->code : 0;
    if (code == 0 || code == KeychainTokenStore::itemNotFound)
        return KeychainError(-1);
    return KeychainError(code);
}

} // namespace

KeychainTokenStore::KeychainTokenStore(const QString& service)
    : m_service(service)
{
}

std::optional<LinkedDevice> KeychainTokenStore::load()
{
    GError* error = nullptr;
    const auto attributes = attributesOf(m_service, m_account);
    const std::unique_ptr<SecretValue, ValueUnref> value(
        secret_password_lookupv_binary_sync(linkSchema(), attributes.get(), nullptr, &error));
    if (error)
        throw refusal(error);
    if (!value)
        return std::nullopt;
    gsize length = 0;
    const gchar* data = secret_value_get(value.get(), &length);
    if (!data)
        throw KeychainError(0);
    return LinkedDevice::decode(QByteArray(data, qsizetype(length)));
}

void KeychainTokenStore::save(const LinkedDevice& link)
{
    const QByteArray bytes = link.encode();
    const std::unique_ptr<SecretValue, ValueUnref> value(
        secret_value_new(bytes.constData(), gssize(bytes.size()), "application/json"));
    GError* error = nullptr;
    const auto attributes = attributesOf(m_service, m_account);
    // The Secret Service replaces an item with the same attributes, so there is only ever one.
    const gboolean stored = secret_password_storev_binary_sync(
        linkSchema(), attributes.get(), nullptr, "Corvane device link", value.get(), nullptr, &error);
    if (!stored || error)
        throw refusal(error);
}

void KeychainTokenStore::clear()
{
    GError* error = nullptr;
    const auto attributes = attributesOf(m_service, m_account);
    secret_password_clearv_sync(linkSchema(), attributes.get(), nullptr, &error);
    if (error)
        throw refusal(error);
}

} // namespace kit
