#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <optional>

namespace kit {

// Enumerations whose cases stand for a text of the server's: a state word it sends, an action it
// takes in a path. Each one specialises RawTexts with its cases' texts in declaration order:
//     template <> struct RawTexts<ConsoleAction> { static constexpr std::array<QStringView, 4> texts{...}; };
template <typename E> struct RawTexts;

template <typename E> QString rawText(E value)
{
    return RawTexts<E>::texts.at(static_cast<std::size_t>(value)).toString();
}

// The case whose text is exactly `text` (case-sensitive), or none.
template <typename E> std::optional<E> fromRawText(QStringView text)
{
    const auto& texts = RawTexts<E>::texts;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (texts[i] == text)
            return static_cast<E>(i);
    }
    return std::nullopt;
}

} // namespace kit
