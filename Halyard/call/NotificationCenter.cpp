/*
 * Builds one process-wide centre on first use and passes each post straight to the observers of
 * `notified`.
 */
#include <Halyard/call/NotificationCenter.h>

namespace halyard {

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

void NotificationCenter::post(const QString& name, const QVariantMap& userInfo)
{
    emit notified(name, userInfo);
}

} // namespace halyard
