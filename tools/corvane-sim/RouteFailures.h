#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

// Failures the simulator has been told to answer instead of doing a route's work: for tests and for
// trying out the app's error texts against a live server.
class RouteFailures {
public:
    struct Failure {
        int status = 500;
        QByteArray body;
        // How many requests still get this failure; negative: until cleared.
        int remaining = -1;
    };

    // `route` is the request path below "api/v1/" with each id replaced by "*", e.g. "devices/*".
    void fail(const QString& method, const QString& route, const Failure& failure);
    // The failure for this request, counting it down; none when the route should do its work.
    std::optional<Failure> take(const QString& method, const QString& route);
    void clear() { m_failures.clear(); }

private:
    QHash<QString, Failure> m_failures;
};
