/*
 * Lets one process own a session-bus name. claim() exports this object and then takes the name.
 * handOver() calls Open on the owner, which emits activationRequested and, for a non-empty URL,
 * opened. The destructor releases both only if claim() took them.
 */
#include "Corvane/app/SingleInstance.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace corvane {

namespace {

const QString interfaceName = QStringLiteral("com.vorrel.corvane.Instance");

} // namespace

SingleInstance::SingleInstance(const QDBusConnection& bus, const QString& name, QObject* parent)
    : QObject(parent)
    , m_bus(bus)
    , m_name(name)
{
}

SingleInstance::~SingleInstance()
{
    if (!m_owner)
        return;
    m_bus.unregisterObject(objectPath);
    m_bus.unregisterService(m_name);
}

bool SingleInstance::claim()
{
    if (!m_bus.isConnected())
        return true;
    // The object first, so that a later instance never finds the name without it.
    if (!m_bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots))
        return true;
    // Another instance holds the name: the object is withdrawn and false tells the caller to hand
    // over.
    if (!m_bus.registerService(m_name)) {
        m_bus.unregisterObject(objectPath);
        return false;
    }
    m_owner = true;
    return true;
}

bool SingleInstance::handOver(const QUrl& url) const
{
    if (!m_bus.isConnected())
        return false;
    QDBusMessage call
        = QDBusMessage::createMethodCall(m_name, objectPath, interfaceName, QStringLiteral("Open"));
    call << url.toString(QUrl::FullyEncoded);
    // Waits up to 5000 ms; an error or timeout reply counts as not taken.
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

void SingleInstance::Open(const QString& url)
{
    Q_EMIT activationRequested();
    if (!url.isEmpty())
        Q_EMIT opened(QUrl(url, QUrl::StrictMode));
}

} // namespace corvane
