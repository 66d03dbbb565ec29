/*
 * Reads one statistics value by key as an integer, a float, a flag or a text, returning none
 * rather than converting lossily. numberOf sorts the stored QVariant into signed, unsigned or
 * floating; IntegerOf and FloatingOf then keep only values that fit the target exactly. boolean
 * accepts a real flag or a number equal to 1 or 0.
 */
#include <Halyard/diagnostics/StatisticsValues.h>

#include <cmath>
#include <limits>
#include <variant>

namespace halyard::statisticsValue {

namespace {
// A number as the engine handed it: signed, unsigned or floating. Flags are not numbers here.
using Number = std::variant<qint64, quint64, double>;

std::optional<Number> numberOf(const QVariant& value)
{
    // A Bool or a QString type falls to the default case and is not a number.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::SChar:
        return Number(qint64(value.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return Number(quint64(value.toULongLong()));
    case QMetaType::Double:
    case QMetaType::Float:
        return Number(value.toDouble());
    default:
        return std::nullopt;
    }
}

std::optional<Number> numberAt(const QVariantMap& values, const QString& key)
{
    const auto found = values.find(key);
    return found == values.end() ? std::nullopt : numberOf(*found);
}

// 2^63 is exactly representable as a double, so it serves as the bound of the qint64 range.
constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr double kTwoTo53 = 9007199254740992.0;

struct IntegerOf {
    std::optional<qint64> operator()(qint64 value) const { return value; }
    std::optional<qint64> operator()(quint64 value) const
    {
        if (value > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(value);
    }
    std::optional<qint64> operator()(double value) const
    {
        // 3.0 gives 3, while 3.5 and 1e19 give none; -2^63 is accepted, but 2^63 itself would
        // overflow qint64 and is refused.
        if (!std::isfinite(value) || std::trunc(value) != value || value < -kTwoTo63 || value >= kTwoTo63)
            return std::nullopt;
        return qint64(value);
    }
};

struct FloatingOf {
    std::optional<double> operator()(qint64 value) const
    {
        // Beyond 2^53 in magnitude, not every integer has an exact double.
        if (double(value) > kTwoTo53 || double(value) < -kTwoTo53)
            return std::nullopt;
        return double(value);
    }
    std::optional<double> operator()(quint64 value) const
    {
        if (double(value) > kTwoTo53)
            return std::nullopt;
        return double(value);
    }
    std::optional<double> operator()(double value) const { return value; }
};
} // namespace

std::optional<qint64> integer(const QVariantMap& values, const QString& key)
{
    const std::optional<Number> number = numberAt(values, key);
    return number ? std::visit(IntegerOf {}, *number) : std::nullopt;
}

std::optional<double> floating(const QVariantMap& values, const QString& key)
{
    const std::optional<Number> number = numberAt(values, key);
    return number ? std::visit(FloatingOf {}, *number) : std::nullopt;
}

std::optional<bool> boolean(const QVariantMap& values, const QString& key)
{
    const auto found = values.find(key);
    if (found == values.end())
        return std::nullopt;
    // A flag is checked first because numberOf does not treat Bool as a number.
    if (found->typeId() == QMetaType::Bool)
        return found->toBool();
    const std::optional<double> number = floating(values, key);
    // An absent optional compares unequal to both, so a non-number gives none; 2 and 0.5 give none
    // too.
    if (number == 1.0)
        return true;
    if (number == 0.0)
        return false;
    return std::nullopt;
}

std::optional<QString> text(const QVariantMap& values, const QString& key)
{
    const auto found = values.find(key);
    // Only a stored QString counts; a number is never turned into text.
    if (found == values.end() || found->typeId() != QMetaType::QString)
        return std::nullopt;
    return found->toString();
}

} // namespace halyard::statisticsValue
