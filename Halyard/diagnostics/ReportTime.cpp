/*
 * Converting to UTC first makes the text end in Z, as reports expect.
 */
#include <Halyard/diagnostics/ReportTime.h>

namespace halyard {

QString reportTimeText(const QDateTime& instant)
{
    return instant.toUTC().toString(Qt::ISODateWithMs);
}

} // namespace halyard
