// GLib's headers use `signals` as a name, which Qt defines as a keyword: include them before any Qt header.
#include <libsecret/secret.h>

#include "support/DefaultKeyring.h"
#include "support/PrivateSecretService.h"
#include "support/PrivateSessionBus.h"

#include <stdexcept>

namespace support {

namespace {

// How long to wait for the login keyring's default collection after starting the daemon.
constexpr int startLimitMs = 15'000;

// Set once the service is up and cleared by the cleanup registered with the bus, so the daemon is
// started only once per bus.
bool& running()
{
    static bool started = false;
    return started;
}

} // namespace

void PrivateSecretService::ensureRunning()
{
    if (running())
        return;
    // Starting the bus first points DBUS_SESSION_BUS_ADDRESS at it, so libsecret later connects to
    // the private bus.
    const QString address = PrivateSessionBus::ensureRunning();
    // --unlock reads the login keyring's password from standard input and creates the keyring.
    PrivateSessionBus::startHelper(QStringLiteral("gnome-keyring-daemon"),
        {"--foreground", "--unlock", "--components=secrets"}, "test-password");
    // A started daemon is not yet usable. Waiting for the default alias makes sure the login
    // keyring exists before a test stores into it.
    if (!waitForDefaultKeyring(address, startLimitMs))
        throw std::runtime_error("the private Secret Service did not come up");
    // Set only after success, so a failed start leaves the flag false and a later call tries
    // again.
    running() = true;
    PrivateSessionBus::atStop([]() {
        // Bus cleanups run before the helpers stop, so libsecret's shared service is dropped while
        // the daemon still answers.
        secret_service_disconnect();
        running() = false;
    });
}

namespace {

// A generic-password item: found by service and account alone.
const SecretSchema* genericSchema()
{
    // The entry with a null name ends the attribute list; the trailing zeros fill the struct's
    // remaining fields.
    static const SecretSchema schema = {"org.freedesktop.Secret.Generic", SECRET_SCHEMA_NONE,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

// The attributes of an item with this service and account; the table owns copies of the texts.
GHashTable* attributesOf(const QString& service, const QString& account)
{
    // The table frees its keys and values with g_free, so each is a g_strdup copy; the toUtf8()
    // temporaries die with the statement.
    GHashTable* attributes = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(attributes, g_strdup("service"), g_strdup(service.toUtf8().constData()));
    g_hash_table_insert(attributes, g_strdup("account"), g_strdup(account.toUtf8().constData()));
    return attributes;
}

} // namespace

// Asked of the service over D-Bus: libsecret's own search makes item objects, whose set-up leaks.
int PrivateSecretService::itemCount(const QString& service, const QString& account)
{
    // Returns a reference to the process's shared session connection, which the unref below gives
    // back.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        throw std::runtime_error("no session bus for the keychain search");
    GVariantBuilder attributes;
    g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&attributes, "{ss}", "service", service.toUtf8().constData());
    g_variant_builder_add(&attributes, "{ss}", "account", account.toUtf8().constData());
    GError* error = nullptr;
    // SearchItems takes the attributes as a{ss} and answers two path arrays, unlocked then locked.
    // The variant built here is consumed by the call.
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
        "org.freedesktop.Secret.Service", "SearchItems", g_variant_new("(a{ss})", &attributes),
        G_VARIANT_TYPE("(aoao)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    g_object_unref(bus);
    if (!reply) {
        const std::string message = error ? error->message : "no reply";
        g_clear_error(&error);
        throw std::runtime_error("keychain search failed: " + message);
    }
    GVariant* unlocked = g_variant_get_child_value(reply, 0);
    GVariant* locked = g_variant_get_child_value(reply, 1);
    // Both arrays count: one unlocked and one locked match gives 2. Only service and account are
    // sent, so an item with extra attributes matches too.
    const int count = int(g_variant_n_children(unlocked) + g_variant_n_children(locked));
    g_variant_unref(unlocked);
    g_variant_unref(locked);
    g_variant_unref(reply);
    return count;
}

QByteArray PrivateSecretService::itemData(const QString& service, const QString& account)
{
    GHashTable* attributes = attributesOf(service, account);
    GError* error = nullptr;
    SecretValue* value = secret_password_lookupv_binary_sync(genericSchema(), attributes, nullptr, &error);
    g_hash_table_unref(attributes);
    // The error is tested, not the value: a null value without error means no item, which gives an
    // empty result.
    if (error) {
        const std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error("keychain lookup failed: " + message);
    }
    gsize length = 0;
    // Both a missing item and an item with zero bytes give an empty QByteArray.
    const gchar* bytes = value ? secret_value_get(value, &length) : nullptr;
    const QByteArray data = bytes ? QByteArray(bytes, qsizetype(length)) : QByteArray();
    if (value)
        secret_value_unref(value);
    return data;
}

void PrivateSecretService::putItem(const QString& service, const QString& account, const QByteArray& data)
{
    GHashTable* attributes = attributesOf(service, account);
    SecretValue* value = secret_value_new(data.constData(), gssize(data.size()), "application/octet-stream");
    // A null collection stores into the default collection, which ensureRunning waited for. No
    // GError is passed, so only success or failure is known.
    const gboolean stored = secret_password_storev_binary_sync(
        genericSchema(), attributes, nullptr, "test item", value, nullptr, nullptr);
    secret_value_unref(value);
    g_hash_table_unref(attributes);
    if (!stored)
        throw std::runtime_error("can't put a keychain item");
}

} // namespace support
