#pragma once

#include <QString>
#include <QStringView>

namespace corvane {

// The characters of "*#+" that a dialled number keeps besides its digits.
inline constexpr QStringView dialSigns = u"*#+";

// A number as the gateway and the server take it: every decimal digit, of whatever script, becomes its
// ASCII digit; the characters of `signs` stay as they are; everything else (spaces, brackets, letters,
// and numeric characters that are not decimal digits, such as "½" or "Ⅻ") is dropped. Dialled numbers
// keep `dialSigns`; transfer targets keep none.
QString dialDigits(QStringView text, QStringView signs = {});

} // namespace corvane
