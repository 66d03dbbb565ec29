#pragma once

#include <QString>

namespace halyard {

// The hold action of a ModifyMessage.
enum class ModifyAction {
    hold,
    unhold,
    toggleHold,
};

// "hold", "unhold" or "toggleHold".
inline QString rawValue(ModifyAction action)
{
    switch (action) {
    case ModifyAction::hold:
        return QStringLiteral("hold");
    case ModifyAction::unhold:
        return QStringLiteral("unhold");
    case ModifyAction::toggleHold:
        return QStringLiteral("toggleHold");
    }
    return {};
}

} // namespace halyard
