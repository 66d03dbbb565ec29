/*
 * FakePhone stands in for PhoneControls. Everything the screens read (ready, the current call,
 * voice call, control) comes from a State the test sets with set, which emits changed so views
 * update. dial, transfer and expectCallUntil only record their arguments in the public fields for
 * the test to check. Nothing recorded feeds back into the State, so dialling never makes call()
 * return a call.
 */
#pragma once

#include "Corvane/ui/PhoneControls.h"

#include <QList>

#include <optional>
#include <utility>

// The phone as the office screens see it, set by the test, recording what the screens ask of it.
class FakePhone final : public corvane::ui::PhoneControls {
public:
    struct State {
        bool ready = true;
        std::optional<ShownCall> call;
        bool voiceCall = false;
        bool control = false;
    };

    // A call in progress with this caller.
    static ShownCall someCall(const QString& name = QStringLiteral("Pat Lee"))
    {
        // Every call gets a fresh UUID, so two calls made by someCall have different ids.
        return {QUuid::createUuid(), false, false, name, QStringLiteral("+15550101"), std::nullopt};
    }

    void set(const State& state)
    {
        m_state = state;
        Q_EMIT changed();
    }

    bool isReady() const override { return m_state.ready; }
    std::optional<ShownCall> call() const override { return m_state.call; }
    bool hasVoiceCall() const override { return m_state.voiceCall; }
    bool canControl() const override { return m_state.control; }

    void expectCallUntil(const QDateTime& until) override { expecting = until; }
    void dial(const QString& number, const QString& name) override { dials.append({number, name}); }
    void transfer(const QString& target, bool askFirst) override { transfers.append({target, askFirst}); }

    std::optional<QDateTime> expecting;
    QList<std::pair<QString, QString>> dials;
    QList<std::pair<QString, bool>> transfers;

private:
    State m_state;
};
