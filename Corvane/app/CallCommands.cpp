/*
 * Builds the Call menu and keeps it in step with the phone. install() adds five actions, each
 * wired directly to a Phone method with a Ctrl+Shift shortcut. One lambda then recomputes every
 * title and enabled state from the phone's call, its server status and canControl(). It runs once
 * at install and again on each callChanged, serverChanged and actingChanged; the menu is the
 * context, so these connections end with the menu.
 */
#include "Corvane/app/CallCommands.h"

#include "Corvane/phone/Phone.h"

#include <QMenu>
#include <QMenuBar>

namespace corvane {

namespace {

// Adds an action bound to Ctrl+Shift+`key` whose triggering calls `operation` on `phone`; the
// connection ends when either object is destroyed.
QAction* item(QMenu& menu, const QString& title, Qt::Key key, void (Phone::*operation)(), Phone& phone)
{
    QAction* action = menu.addAction(title);
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | key));
    QObject::connect(action, &QAction::triggered, &phone, operation);
    return action;
}

} // namespace

QMenu* CallCommands::install(QMenuBar& bar) const
{
    QMenu* menu = bar.addMenu(QStringLiteral("&Call"));
    QAction* answer = item(*menu, QStringLiteral("Answer"), Qt::Key_A, &Phone::answer, phone);
    QAction* hangUp = item(*menu, QStringLiteral("Hang Up"), Qt::Key_H, &Phone::hangUp, phone);
    menu->addSeparator();
    QAction* mute = item(*menu, QStringLiteral("Mute"), Qt::Key_M, &Phone::toggleMute, phone);
    QAction* hold = item(*menu, QStringLiteral("Hold"), Qt::Key_L, &Phone::toggleHold, phone);
    QAction* park = item(*menu, QStringLiteral("Park"), Qt::Key_P, &Phone::park, phone);

    const auto follow = [&phone = phone, answer, hangUp, mute, hold, park]() {
        const std::optional<Phone::CallInfo> call = phone.call();
        const std::optional<kit::CallStatus> server = phone.server();
        // Only an incoming call that is still ringing can be answered; while it rings, Hang Up
        // reads Decline and Mute is disabled.
        const bool ringingIn = call && call->incoming && call->state == Phone::CallInfo::State::ringing;
        // Resume shows only when the server reports "held" with heldByMe set; otherwise the item
        // stays Hold.
        const bool heldHere = server && server->state == QLatin1String("held") && server->heldByMe;
        answer->setEnabled(ringingIn);
        hangUp->setText(ringingIn ? QStringLiteral("Decline") : QStringLiteral("Hang Up"));
        hangUp->setEnabled(call.has_value());
        mute->setText(call && call->muted ? QStringLiteral("Unmute") : QStringLiteral("Mute"));
        mute->setEnabled(call && !ringingIn);
        hold->setText(heldHere ? QStringLiteral("Resume") : QStringLiteral("Hold"));
        hold->setEnabled(phone.canControl());
        park->setEnabled(phone.canControl());
    };
    QObject::connect(&phone, &Phone::callChanged, menu, follow);
    QObject::connect(&phone, &Phone::serverChanged, menu, follow);
    QObject::connect(&phone, &Phone::actingChanged, menu, follow);
    follow();
    return menu;
}

} // namespace corvane
