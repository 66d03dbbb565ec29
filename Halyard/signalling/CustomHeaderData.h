#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

namespace halyard {

// Outgoing custom SIP headers: header name to value.
using CustomHeaders = QMap<QString, QString>;

// The custom headers of a received INVITE or ATTACH, read by decoding the whole message a second time.
// Every key is required: a message without "params"."dialogParams"."custom_headers" does not decode.
struct CustomHeaderData {
    struct XHeader {
        QString name;
        QString value;
        friend bool operator==(const XHeader&, const XHeader&) = default;
    };
    struct DialogParams {
        QList<XHeader> custom_headers;
        friend bool operator==(const DialogParams&, const DialogParams&) = default;
    };
    struct Params {
        DialogParams dialogParams;
        friend bool operator==(const Params&, const Params&) = default;
    };

    QString jsonrpc;
    QString method;
    Params params;

    // Throws JsonDecodingError.
    static CustomHeaderData fromJson(const QJsonObject& object);
    // The message text decoded whole; throws JsonDecodingError.
    static CustomHeaderData decode(const QString& text);
    QJsonObject toJson() const;

    // The headers as a dictionary; a name that occurs twice keeps its last value.
    CustomHeaders headers() const;

    friend bool operator==(const CustomHeaderData&, const CustomHeaderData&) = default;
};

// The "custom_headers" array of a request: one {"name", "value"} object per header.
QJsonArray customHeaderEntries(const CustomHeaders& headers);

} // namespace halyard
