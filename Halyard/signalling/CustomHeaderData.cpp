/*
 * Reads and writes the custom-header part of a JSON-RPC message. decode parses the text into an
 * object, and fromJson walks jsonrpc, method, params, dialogParams and custom_headers as required
 * fields, so a missing one ends decoding with JsonDecodingError. toJson rebuilds the same nesting
 * with only those fields, dropping anything else the message held. headers() turns the ordered
 * list into a name-to-value map, and customHeaderEntries turns such a map back into a request
 * array.
 */
#include <Halyard/signalling/CustomHeaderData.h>

#include <Halyard/signalling/JsonDecodingError.h>

namespace halyard {

namespace {
QJsonObject headerEntry(const QString& name, const QString& value)
{
    return QJsonObject {{QStringLiteral("name"), name}, {QStringLiteral("value"), value}};
}
} // namespace

CustomHeaderData CustomHeaderData::fromJson(const QJsonObject& object)
{
    CustomHeaderData data;
    data.jsonrpc = json::requiredString(object, QStringLiteral("jsonrpc"));
    data.method = json::requiredString(object, QStringLiteral("method"));
    const QJsonObject params = json::requiredObject(object, QStringLiteral("params"));
    const QJsonObject dialogParams = json::requiredObject(params, QStringLiteral("dialogParams"));
    for (const QJsonValue& entry : json::requiredArray(dialogParams, QStringLiteral("custom_headers"))) {
        // A single non-object entry rejects the whole message, not only that header; accepted
        // headers keep their array order, duplicates included.
        if (!entry.isObject())
            throw JsonDecodingError(QStringLiteral("a custom header is not an object"));
        const QJsonObject header = entry.toObject();
        data.params.dialogParams.custom_headers.append(XHeader {
            json::requiredString(header, QStringLiteral("name")),
            json::requiredString(header, QStringLiteral("value")),
        });
    }
    return data;
}

CustomHeaderData CustomHeaderData::decode(const QString& text)
{
    return fromJson(json::parseObject(text));
}

QJsonObject CustomHeaderData::toJson() const
{
    QJsonArray headers;
    for (const XHeader& header : params.dialogParams.custom_headers)
        headers.append(headerEntry(header.name, header.value));
    return QJsonObject {
        {QStringLiteral("jsonrpc"), jsonrpc},
        {QStringLiteral("method"), method},
        {QStringLiteral("params"),
            QJsonObject {
                {QStringLiteral("dialogParams"), QJsonObject {{QStringLiteral("custom_headers"), headers}}}}},
    };
}

CustomHeaders CustomHeaderData::headers() const
{
    CustomHeaders result;
    // QMap::insert replaces an existing value, so for headers [X-A=1, X-A=2] the map holds X-A=2;
    // the map is also ordered by name.
    for (const XHeader& header : params.dialogParams.custom_headers)
        result.insert(header.name, header.value);
    return result;
}

QJsonArray customHeaderEntries(const CustomHeaders& headers)
{
    QJsonArray entries;
    // Entries come out in the map's key order, sorted by name, not in the order the headers were
    // added.
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        entries.append(headerEntry(it.key(), it.value()));
    return entries;
}

} // namespace halyard
