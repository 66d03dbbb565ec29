// GLib's headers use `signals` as a name, which Qt defines as a keyword: include them before any Qt header.
#include <gio/gio.h>

#include "support/PrivateSessionBus.h"

#include "support/HelperProcess.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace support {

namespace {

constexpr int startLimitMs = 15'000;

// Owns the daemon, its helpers and cleanups. The destructor ends them in reverse dependence:
// cleanups, then helpers newest first, then the GLib connection, then the daemon.
class Bus {
public:
    Bus()
    {
        if (!m_root.isValid())
            throw std::runtime_error("can't create a folder for the private session bus");
        m_environment = throwAwayEnvironment(m_root);

        // --print-address=1 writes the bus address to standard output, which is read as the first
        // line below.
        m_daemon = start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
        if (!m_daemon->waitForReadyRead(startLimitMs))
            throw std::runtime_error("the private D-Bus daemon did not start");
        // Assumes the address line has arrived whole once the first output is readable.
        m_address = QString::fromUtf8(m_daemon->readLine().trimmed());
        m_environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        // Set in this process too, so session-bus connections made later here reach the private
        // bus. Anything that connected earlier keeps the user's bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());

        // GLib's shared bus connection (libsecret's) would end the whole process when the bus goes away
        // at the end.
        if (GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
            g_dbus_connection_set_exit_on_close(connection, FALSE);
            m_connection = connection;
        }
    }

    ~Bus()
    {
        // Last added, first run: cleanups A then B run as B, then A.
        for (auto cleanUp = m_cleanUps.rbegin(); cleanUp != m_cleanUps.rend(); ++cleanUp)
            (*cleanUp)();
        for (auto helper = m_helpers.rbegin(); helper != m_helpers.rend(); ++helper)
            stopHelperProcess(**helper);
        // Closed before the daemon stops, so that stop is not seen as a lost bus.
        if (m_connection) {
            g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
            g_object_unref(m_connection);
        }
        stopHelperProcess(*m_daemon);
    }

    QString address() const { return m_address; }

    QProcess& startHelper(const QString& program, const QStringList& arguments)
    {
        m_helpers.push_back(start(program, arguments));
        // The reference stays valid while the Bus lives, since the vector holds pointers and
        // growing it never moves a QProcess.
        return *m_helpers.back();
    }

    void atStop(std::function<void()> cleanUp) { m_cleanUps.push_back(std::move(cleanUp)); }

private:
    std::unique_ptr<QProcess> start(const QString& program, const QStringList& arguments)
    {
        std::unique_ptr<QProcess> process = startHelperProcess(program, arguments, m_environment);
        if (!process->waitForStarted(startLimitMs))
            throw std::runtime_error(("can't start " + program).toStdString());
        return process;
    }

    QTemporaryDir m_root;
    QProcessEnvironment m_environment;
    QString m_address;
    GDBusConnection* m_connection = nullptr;
    std::unique_ptr<QProcess> m_daemon;
    std::vector<std::unique_ptr<QProcess>> m_helpers;
    std::vector<std::function<void()>> m_cleanUps;
};

// Created on first use by ensureRunning and reset by the environment's teardown after all tests.
std::unique_ptr<Bus>& bus()
{
    static std::unique_ptr<Bus> instance;
    return instance;
}

// Stops the bus at the end of the test program, while the Qt application still exists.
class BusEnvironment final : public ::testing::Environment {
public:
    void TearDown() override { bus().reset(); }
};

// Registered during static initialisation, so GoogleTest calls TearDown after every test has run.
// GoogleTest takes ownership of the object.
[[maybe_unused]] ::testing::Environment* const environment
    = ::testing::AddGlobalTestEnvironment(new BusEnvironment);

} // namespace

QString PrivateSessionBus::ensureRunning()
{
    // A throwing constructor leaves the pointer empty, so the next call tries again.
    if (!bus())
        bus() = std::make_unique<Bus>();
    return bus()->address();
}

QProcess& PrivateSessionBus::startHelper(
    const QString& program, const QStringList& arguments, const QByteArray& input)
{
    ensureRunning();
    QProcess& process = bus()->startHelper(program, arguments);
    if (!input.isEmpty()) {
        process.write(input);
        process.waitForBytesWritten(startLimitMs);
    }
    // Standard input is closed even with no input, so a helper reading to end of input does not
    // wait forever.
    process.closeWriteChannel();
    return process;
}

void PrivateSessionBus::atStop(std::function<void()> cleanUp)
{
    ensureRunning();
    bus()->atStop(std::move(cleanUp));
}

} // namespace support
