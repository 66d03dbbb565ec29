#include "Corvane/phone/DialDigits.h"

#include <QChar>

namespace corvane {

QString dialDigits(QStringView text, QStringView signs)
{
    QString digits;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Whole code points: the digits of some scripts lie outside the Basic Multilingual Plane.
        char32_t character = text[i].unicode();
        if (QChar::isHighSurrogate(character) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            character = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if (QChar::category(character) == QChar::Number_DecimalDigit)
            digits.append(QLatin1Char(char('0' + QChar::digitValue(character))));
        else if (character < 0x10000 && signs.contains(QChar(char16_t(character))))
            digits.append(QChar(char16_t(character)));
    }
    return digits;
}

} // namespace corvane
