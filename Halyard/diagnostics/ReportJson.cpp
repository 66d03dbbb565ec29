#include <Halyard/diagnostics/ReportJson.h>

#include <QVariant>

#include <cmath>

namespace halyard::report {

namespace {
[[noreturn]] void wrongType(const QString& key, const char* expected)
{
    throw JsonDecodingError(QStringLiteral("key \"%1\" is not %2").arg(key, QLatin1String(expected)));
}
} // namespace

QJsonObject objectOf(const QJsonValue& value, const QString& key)
{
    if (!value.isObject())
        wrongType(key, "an object");
    return value.toObject();
}

Reader::Reader(const QJsonValue& value, const QString& place)
    : m_object(objectOf(value, place))
{
}

QString ValueReader<QString>::read(const QJsonValue& value, const QString& key)
{
    if (!value.isString())
        wrongType(key, "a string");
    return value.toString();
}

bool ValueReader<bool>::read(const QJsonValue& value, const QString& key)
{
    if (!value.isBool())
        wrongType(key, "a boolean");
    return value.toBool();
}

qint64 ValueReader<qint64>::read(const QJsonValue& value, const QString& key)
{
    // The JSON parser keeps a number as a 64-bit integer when it has no fraction and fits; a number
    // it had to hold as a float is either fractional or out of range.
    if (!value.isDouble() || value.toVariant().typeId() != QMetaType::LongLong)
        wrongType(key, "a 64-bit integer");
    return value.toInteger();
}

double ValueReader<double>::read(const QJsonValue& value, const QString& key)
{
    if (!value.isDouble())
        wrongType(key, "a number");
    return value.toDouble();
}

QByteArray ValueReader<QByteArray>::read(const QJsonValue& value, const QString& key)
{
    if (!value.isString())
        wrongType(key, "a string");
    const QByteArray text = value.toString().toLatin1();
    const QByteArray::FromBase64Result decoded
        = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    // The decoder accepts a missing pad; the written form always has it.
    if (!decoded || text.size() % 4 != 0 || value.toString() != QString::fromLatin1(text))
        wrongType(key, "Base64 text");
    return *decoded;
}

QJsonValue write(double value)
{
    if (!std::isfinite(value))
        throw ReportEncodingError(QStringLiteral("a float that is not finite (%1)").arg(value));
    return value;
}

} // namespace halyard::report
