#pragma once

#include <QString>

namespace halyard {

// An RTC address record of the push flows.
struct TxPushIPConfig {
    QString rtc_ip;
    int rtc_port = 0;

    friend bool operator==(const TxPushIPConfig&, const TxPushIPConfig&) = default;
};

} // namespace halyard
