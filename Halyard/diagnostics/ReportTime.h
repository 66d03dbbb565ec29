#pragma once

#include <QDateTime>
#include <QString>

namespace halyard {

// An instant as a call report writes it: UTC, milliseconds, a Z zone ("2025-01-31T12:34:56.789Z").
QString reportTimeText(const QDateTime& instant);

} // namespace halyard
