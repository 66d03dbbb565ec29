#pragma once

#include <Halyard/client/TranscriptCancellable.h>
#include <Halyard/signalling/SignalingIdentity.h>

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace halyard {

// Hands each value sent to every subscriber present at the time, later, on the event loop of the
// thread that made the publisher (the main thread): every value reaches every subscriber in the order
// the values were sent. A subscriber hears only values sent after it subscribed, and none once its
// subscription has ended, even one sent before.
template <typename T>
class TranscriptPublisher : public std::enable_shared_from_this<TranscriptPublisher<T>> {
public:
    using Handler = std::function<void(const T&)>;

    static std::shared_ptr<TranscriptPublisher> create()
    {
        return std::shared_ptr<TranscriptPublisher>(new TranscriptPublisher());
    }

    void send(const T& value)
    {
        for (const std::shared_ptr<Subscriber>& subscriber : m_subscribers) {
            QMetaObject::invokeMethod(
                &m_deliveries,
                [subscriber, value]() {
                    if (subscriber->subscribed)
                        subscriber->handler(value);
                },
                Qt::QueuedConnection);
        }
    }

    // The subscription lasts until the returned object is cancelled or released, or the publisher
    // cancels every subscription.
    std::shared_ptr<TranscriptCancellable> subscribe(Handler handler)
    {
        const QString id = newUuidText();
        m_subscribers.append(std::make_shared<Subscriber>(Subscriber {id, std::move(handler), true}));
        return std::make_shared<TranscriptCancellable>([weak = this->weak_from_this(), id]() {
            if (const std::shared_ptr<TranscriptPublisher> publisher = weak.lock())
                publisher->remove(id);
        });
    }

    // Ends every subscription.
    void cancel()
    {
        for (const std::shared_ptr<Subscriber>& subscriber : m_subscribers)
            subscriber->subscribed = false;
        m_subscribers.clear();
    }

private:
    struct Subscriber {
        QString id;
        Handler handler;
        bool subscribed;
    };

    TranscriptPublisher() = default;

    void remove(const QString& id)
    {
        for (qsizetype index = 0; index < m_subscribers.size(); ++index) {
            if (m_subscribers[index]->id == id) {
                m_subscribers[index]->subscribed = false;
                m_subscribers.removeAt(index);
                return;
            }
        }
    }

    QList<std::shared_ptr<Subscriber>> m_subscribers;
    // Deliveries still queued when the publisher goes are dropped with it.
    QObject m_deliveries;
};

} // namespace halyard
