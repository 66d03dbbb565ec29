#pragma once

#include <Halyard/signalling/CustomHeaderData.h>
#include <Halyard/signalling/TxCallInfo.h>
#include <Halyard/signalling/TxCallOptions.h>

#include <QJsonObject>

namespace halyard {

// The "dialogParams" of ANSWER, ATTACH and INFO: the call info's dictionary, overlaid with the call
// options' dictionary (the options win for "caller_id_number"), then "custom_headers" when there are any.
QJsonObject callDialogParams(
    const TxCallInfo& info, const TxCallOptions& options, const CustomHeaders& headers = {});

// {"callID": callId} — the dialog of call-level requests that name only the call.
QJsonObject callIdDialogParams(const QString& callId);

} // namespace halyard
