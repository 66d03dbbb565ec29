#pragma once

#include "Corvane/ui/PhoneControls.h"
#include "Corvane/ui/ScreenTime.h"

#include <QAbstractButton>
#include <QPointer>

class QHBoxLayout;
class QLabel;

namespace corvane::ui {

// The green band that leads back to the call: the caller and, for a ringing incoming call, "Incoming
// call", else the call's running time once it is active. Shown only while the phone shows a call;
// clicked() asks to go back to it.
class CallBanner final : public QAbstractButton {
    Q_OBJECT
public:
    CallBanner(PhoneControls& phone, ScreenTime time = {}, QWidget* parent = nullptr);

    // Who the call is with: the name when it says more than the number, else the number, else
    // "Unknown caller".
    static QString callerText(const PhoneControls::ShownCall& call);

    QSize sizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();
    // Gives the text and the symbols the colour that reads on the palette's green.
    void restyle();

    QPointer<PhoneControls> m_phone;
    ScreenTime m_time;
    QLabel* m_caller;
    QHBoxLayout* m_layout;
    QLabel* m_phoneSymbol;
    QLabel* m_chevron;
    // The colour of its text and symbols on the green.
    QColor m_ink;
    QPointer<QWidget> m_state;
    // What m_state shows: the call it was made for, ringing or not, and since when.
    std::optional<PhoneControls::ShownCall> m_shown;
};

} // namespace corvane::ui
