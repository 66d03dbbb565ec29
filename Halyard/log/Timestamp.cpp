#include <Halyard/log/Timestamp.h>

#include <QDateTime>

namespace halyard {

QString Timestamp::now() const
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

} // namespace halyard
