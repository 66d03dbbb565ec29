// GLib's headers use `signals` as a name, which Qt defines as a keyword: include them before any Qt header.
#include <libsecret/secret.h>

#include "support/PrivateSecretService.h"
#include "support/PrivateSessionBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QThread>

#include <stdexcept>

namespace support {

namespace {

constexpr int startLimitMs = 15'000;

// Waits until the keyring daemon serves the Secret Service with a default collection.
void waitForDefaultCollection(const QString& address)
{
    const QString name = QStringLiteral("corvane-test-probe");
    QElapsedTimer clock;
    clock.start();
    bool ready = false;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(address, name);
        while (!ready && clock.elapsed() < startLimitMs) {
            if (bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"))) {
                QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
                    QStringLiteral("/org/freedesktop/secrets"),
                    QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("ReadAlias"));
                call << QStringLiteral("default");
                const QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
                ready = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                    && reply.arguments().first().value<QDBusObjectPath>().path() != QLatin1String("/");
            }
            if (!ready)
                QThread::msleep(20);
        }
    }
    QDBusConnection::disconnectFromBus(name);
    if (!ready)
        throw std::runtime_error("the private Secret Service did not come up");
}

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
    const QString address = PrivateSessionBus::ensureRunning();
    // --unlock reads the login keyring's password from standard input and creates the keyring.
    PrivateSessionBus::startHelper(QStringLiteral("gnome-keyring-daemon"),
        {"--foreground", "--unlock", "--components=secrets"}, "test-password");
    waitForDefaultCollection(address);
    running() = true;
    PrivateSessionBus::atStop([]() {
        secret_service_disconnect();
        running() = false;
    });
}

namespace {

// The items with this service and account, secrets loaded.
QList<QByteArray> itemsWith(const QString& service, const QString& account)
{
    const QByteArray serviceText = service.toUtf8();
    const QByteArray accountText = account.toUtf8();
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, gpointer("service"), gpointer(serviceText.constData()));
    g_hash_table_insert(attributes, gpointer("account"), gpointer(accountText.constData()));
    GError* error = nullptr;
    GList* found = secret_password_searchv_sync(nullptr, attributes,
        SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS), nullptr,
        &error);
    g_hash_table_unref(attributes);
    if (error) {
        const std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error("keychain search failed: " + message);
    }
    QList<QByteArray> items;
    for (GList* item = found; item; item = item->next) {
        SecretValue* value
            = secret_retrievable_retrieve_secret_sync(SECRET_RETRIEVABLE(item->data), nullptr, nullptr);
        gsize length = 0;
        const gchar* bytes = value ? secret_value_get(value, &length) : nullptr;
        items.append(bytes ? QByteArray(bytes, qsizetype(length)) : QByteArray());
        if (value)
            secret_value_unref(value);
    }
    g_list_free_full(found, g_object_unref);
    return items;
}

} // namespace

int PrivateSecretService::itemCount(const QString& service, const QString& account)
{
    return int(itemsWith(service, account).size());
}

QByteArray PrivateSecretService::itemData(const QString& service, const QString& account)
{
    const QList<QByteArray> items = itemsWith(service, account);
    return items.isEmpty() ? QByteArray() : items.first();
}

void PrivateSecretService::putItem(const QString& service, const QString& account, const QByteArray& data)
{
    static const SecretSchema schema = {"org.freedesktop.Secret.Generic", SECRET_SCHEMA_NONE,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    const QByteArray serviceText = service.toUtf8();
    const QByteArray accountText = account.toUtf8();
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, gpointer("service"), gpointer(serviceText.constData()));
    g_hash_table_insert(attributes, gpointer("account"), gpointer(accountText.constData()));
    SecretValue* value = secret_value_new(data.constData(), gssize(data.size()), "application/octet-stream");
    const gboolean stored = secret_password_storev_binary_sync(
        &schema, attributes, nullptr, "test item", value, nullptr, nullptr);
    secret_value_unref(value);
    g_hash_table_unref(attributes);
    if (!stored)
        throw std::runtime_error("can't put a keychain item");
}

} // namespace support
