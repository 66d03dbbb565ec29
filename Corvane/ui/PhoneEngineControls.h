#pragma once

#include "Corvane/ui/PhoneControls.h"

#include "Corvane/phone/Phone.h"

namespace corvane::ui {

// The app's phone engine as the office screens use it.
class PhoneEngineControls final : public PhoneControls {
    Q_OBJECT
public:
    explicit PhoneEngineControls(Phone& phone, QObject* parent = nullptr);

    // The phone's own: made on first use, kept (and deleted) by the phone.
    static PhoneEngineControls& of(Phone& phone);

    bool isReady() const override;
    std::optional<ShownCall> call() const override;
    bool hasVoiceCall() const override;
    bool canControl() const override;

    void expectCallUntil(const QDateTime& until) override;
    void dial(const QString& number, const QString& name) override;
    void transfer(const QString& target, bool askFirst) override;

    // What the screens show of one of the phone's calls.
    static ShownCall shown(const Phone::CallInfo& call);

private:
    Phone& m_phone;
};

} // namespace corvane::ui
