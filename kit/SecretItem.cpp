// GLib's headers use `signals` as a name, which Qt defines as a keyword: include them before any Qt header.
#include <libsecret/secret.h>

#include "kit/SecretItem.h"

#include <memory>

namespace kit {

namespace {

// A generic-password item: found by service and account (and group, where it has one) alone.
const SecretSchema* genericSchema()
{
    static const SecretSchema schema = {"org.freedesktop.Secret.Generic", SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"group", SECRET_SCHEMA_ATTRIBUTE_STRING},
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

// A failed Secret Service call as a keychain status: the service's own error code, never 0 (success)
// and never the not-found status, which libsecret reports as an empty answer rather than an error.
qint32 refusal(GError* raw)
{
    const std::unique_ptr<GError, ErrorFree> error(raw);
    const qint32 code = error ? error->code : 0;
    if (code == 0 || code == SecretItem::notFound)
        return -1;
    return code;
}

} // namespace

SecretItem::SecretItem(const QString& service, const QString& account, const std::optional<QString>& group)
    : m_service(service)
    , m_account(account)
    , m_group(group)
{
}

namespace {

// The item's identity as libsecret attributes; the table owns copies of the texts.
std::unique_ptr<GHashTable, HashTableUnref> attributesOf(
    const QString& service, const QString& account, const std::optional<QString>& group)
{
    GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(table, g_strdup("service"), g_strdup(service.toUtf8().constData()));
    g_hash_table_insert(table, g_strdup("account"), g_strdup(account.toUtf8().constData()));
    if (group)
        g_hash_table_insert(table, g_strdup("group"), g_strdup(group->toUtf8().constData()));
    return std::unique_ptr<GHashTable, HashTableUnref>(table);
}

} // namespace

SecretItem::Reading SecretItem::read() const
{
    GError* error = nullptr;
    const auto attributes = attributesOf(m_service, m_account, m_group);
    const std::unique_ptr<SecretValue, ValueUnref> value(
        secret_password_lookupv_binary_sync(genericSchema(), attributes.get(), nullptr, &error));
    if (error)
        return {refusal(error), std::nullopt};
    if (!value)
        return {notFound, std::nullopt};
    gsize length = 0;
    const gchar* data = secret_value_get(value.get(), &length);
    if (!data)
        return {0, std::nullopt};
    return {0, QByteArray(data, qsizetype(length))};
}

qint32 SecretItem::store(const QByteArray& data, const QString& label, const QString& contentType) const
{
    const std::unique_ptr<SecretValue, ValueUnref> value(
        secret_value_new(data.constData(), gssize(data.size()), contentType.toUtf8().constData()));
    GError* error = nullptr;
    const auto attributes = attributesOf(m_service, m_account, m_group);
    // The Secret Service replaces an item with the same attributes, so there is only ever one.
    const gboolean stored = secret_password_storev_binary_sync(
        genericSchema(), attributes.get(), nullptr, label.toUtf8().constData(), value.get(), nullptr, &error);
    if (!stored || error)
        return refusal(error);
    return 0;
}

qint32 SecretItem::remove() const
{
    GError* error = nullptr;
    const auto attributes = attributesOf(m_service, m_account, m_group);
    secret_password_clearv_sync(genericSchema(), attributes.get(), nullptr, &error);
    if (error)
        return refusal(error);
    return 0;
}

} // namespace kit
