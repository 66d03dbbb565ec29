/*
 * Percent-encodes an id as one path segment, after refusing "", "." and ".." as badReply.
 */
#include "kit/PathSegment.h"

#include "kit/CorvaneError.h"

#include <QUrl>

namespace kit {

QString pathSegment(const QString& id)
{
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String(".."))
        throw CorvaneError::badReply();
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

} // namespace kit
