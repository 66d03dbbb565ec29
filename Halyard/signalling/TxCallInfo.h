#pragma once

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace halyard {

// Who a call is with, under which id. The id names the call in every signalling message ("callID").
struct TxCallInfo {
    QUuid callId = {};
    std::optional<QString> callerName = std::nullopt;
    std::optional<QString> callerNumber = std::nullopt;

    // {"callID": lower-case id, "caller_id_name", "caller_id_number"}; absent names read as "".
    QJsonObject toDictionary() const;

    friend bool operator==(const TxCallInfo&, const TxCallInfo&) = default;
};

} // namespace halyard
