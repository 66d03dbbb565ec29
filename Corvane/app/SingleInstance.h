#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QUrl>

namespace corvane {

// One running app per desktop session. The first instance owns a well-known name on the session bus;
// a later one hands its URL (or, without one, only a request to be brought forward) to that instance
// and ends. Without a session bus every instance runs on its own. Main thread only.
class SingleInstance final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.vorrel.corvane.Instance")
public:
    static inline const QString defaultName = QStringLiteral("com.vorrel.corvane");
    static inline const QString objectPath = QStringLiteral("/com/vorrel/corvane");

    explicit SingleInstance(const QDBusConnection& bus = QDBusConnection::sessionBus(),
        const QString& name = defaultName, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the name; true when this is the instance that runs (also when there is no bus to share).
    bool claim();
    // Hands `url` (empty: none) to the instance that owns the name; false when none took it.
    bool handOver(const QUrl& url) const;

public Q_SLOTS:
    // Called over the bus by a later instance.
    Q_SCRIPTABLE void Open(const QString& url);

Q_SIGNALS:
    // A later instance was started with this URL.
    void opened(const QUrl& url);
    // A later instance was started: the window should come forward.
    void activationRequested();

private:
    QDBusConnection m_bus;
    QString m_name;
    bool m_owner = false;
};

} // namespace corvane
