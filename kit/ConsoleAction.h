#pragma once

#include "kit/RawText.h"

namespace kit {

// What the operator console does with one call; its text is the last segment of the request path.
enum class ConsoleAction { answer, park, transfer, retrieve };

template <> struct RawTexts<ConsoleAction> {
    static constexpr std::array<QStringView, 4> texts {u"answer", u"park", u"transfer", u"retrieve"};
};

} // namespace kit
