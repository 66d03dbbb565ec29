// GLib's headers use `signals` as a name, which Qt defines as a keyword: include them before any Qt header.
#include <gio/gio.h>
#include <libsecret/secret.h>

#include "support/PrivateSecretService.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <memory>
#include <stdexcept>

#include <signal.h>
#include <sys/prctl.h>

namespace support {

namespace {

constexpr int startLimitMs = 15'000;

class Service {
public:
    Service()
    {
        if (!m_root.isValid())
            throw std::runtime_error("can't create a folder for the private Secret Service");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const auto& [variable, folder] :
            {std::pair {"HOME", "home"}, {"XDG_DATA_HOME", "data"}, {"XDG_CONFIG_HOME", "config"},
                {"XDG_CACHE_HOME", "cache"}, {"XDG_RUNTIME_DIR", "runtime"}}) {
            const QString path = m_root.filePath(QLatin1String(folder));
            QDir().mkpath(path);
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            environment.insert(QLatin1String(variable), path);
        }

        m_bus = start(
            QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"}, environment);
        if (!m_bus->waitForReadyRead(startLimitMs))
            throw std::runtime_error("the private D-Bus daemon did not start");
        m_address = QString::fromUtf8(m_bus->readLine().trimmed());
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);

        m_keyring = start(QStringLiteral("gnome-keyring-daemon"),
            {"--foreground", "--unlock", "--components=secrets"}, environment);
        // --unlock reads the login keyring's password from standard input and creates the keyring.
        m_keyring->write("test-password");
        m_keyring->waitForBytesWritten(startLimitMs);
        m_keyring->closeWriteChannel();
        waitForDefaultCollection();

        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
        // libsecret's bus connection would end the whole process when the bus goes away at the end.
        if (GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
            g_dbus_connection_set_exit_on_close(connection, FALSE);
            m_connection = connection;
        }
    }

    ~Service()
    {
        secret_service_disconnect();
        if (m_connection) {
            g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
            g_object_unref(m_connection);
        }
        for (QProcess* process : {m_keyring.get(), m_bus.get()}) {
            if (process && process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(3000))
                    process->kill();
                process->waitForFinished(3000);
            }
        }
    }

private:
    static std::unique_ptr<QProcess> start(
        const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
    {
        auto process = std::make_unique<QProcess>();
        process->setProgram(program);
        process->setArguments(arguments);
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::SeparateChannels);
        process->setStandardErrorFile(QProcess::nullDevice());
        // Should this test process die without cleaning up, the kernel ends its helpers.
        process->setChildProcessModifier([]() { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        process->start();
        if (!process->waitForStarted(startLimitMs))
            throw std::runtime_error(("can't start " + program).toStdString());
        return process;
    }

    // Waits until the keyring daemon serves the Secret Service with a default collection.
    void waitForDefaultCollection()
    {
        const QString name = QStringLiteral("corvane-test-probe");
        QElapsedTimer clock;
        clock.start();
        bool ready = false;
        {
            QDBusConnection bus = QDBusConnection::connectToBus(m_address, name);
            while (!ready && clock.elapsed() < startLimitMs) {
                if (bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"))) {
                    QDBusMessage call = QDBusMessage::createMethodCall(
                        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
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

    QTemporaryDir m_root;
    std::unique_ptr<QProcess> m_bus;
    std::unique_ptr<QProcess> m_keyring;
    QString m_address;
    GDBusConnection* m_connection = nullptr;
};

std::unique_ptr<Service>& service()
{
    static std::unique_ptr<Service> instance;
    return instance;
}

// Stops the service at the end of the test program, while the Qt application still exists.
class ServiceEnvironment final : public ::testing::Environment {
public:
    void TearDown() override { service().reset(); }
};

[[maybe_unused]] ::testing::Environment* const environment
    = ::testing::AddGlobalTestEnvironment(new ServiceEnvironment);

} // namespace

void PrivateSecretService::ensureRunning()
{
    if (!service())
        service() = std::make_unique<Service>();
}

namespace {

// A generic-password item: found by service and account alone.
const SecretSchema* genericSchema()
{
    static const SecretSchema schema = {"org.freedesktop.Secret.Generic", SECRET_SCHEMA_NONE,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

// The attributes of an item with this service and account; the table owns copies of the texts.
GHashTable* attributesOf(const QString& service, const QString& account)
{
    GHashTable* attributes = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(attributes, g_strdup("service"), g_strdup(service.toUtf8().constData()));
    g_hash_table_insert(attributes, g_strdup("account"), g_strdup(account.toUtf8().constData()));
    return attributes;
}

} // namespace

// Asked of the service over D-Bus: libsecret's own search makes item objects, whose set-up leaks.
int PrivateSecretService::itemCount(const QString& service, const QString& account)
{
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        throw std::runtime_error("no session bus for the keychain search");
    GVariantBuilder attributes;
    g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&attributes, "{ss}", "service", service.toUtf8().constData());
    g_variant_builder_add(&attributes, "{ss}", "account", account.toUtf8().constData());
    GError* error = nullptr;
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
    if (error) {
        const std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error("keychain lookup failed: " + message);
    }
    gsize length = 0;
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
    const gboolean stored = secret_password_storev_binary_sync(
        genericSchema(), attributes, nullptr, "test item", value, nullptr, nullptr);
    secret_value_unref(value);
    g_hash_table_unref(attributes);
    if (!stored)
        throw std::runtime_error("can't put a keychain item");
}

} // namespace support
