#pragma once

#include "Corvane/phone/Phone.h"
#include "Corvane/ui/Look.h"

#include "kit/Me.h"

#include <QWidget>

class QLabel;

namespace corvane::ui {

class Mark;

// The top of the phone column: whose extension this is (its number large, the names beside it), the
// preferences button, and the phone line's status.
class PhoneHeader final : public QWidget {
    Q_OBJECT
public:
    PhoneHeader(const kit::Me& me, Phone& phone, QWidget* parent = nullptr);

    // Shows another profile.
    void setMe(const kit::Me& me);
    // Two names are shown when the user's name differs from the extension's display name.
    static bool showsTwoNames(const kit::Me& me);
    // The status line's text and the colour of its light.
    static QString statusText(const Phone::Status& status);
    static Hue statusHue(const Phone::Status& status);

Q_SIGNALS:
    // The preferences button was used.
    void preferencesWanted();

private:
    void showStatus();

    Phone& m_phone;
    QLabel* m_number;
    QLabel* m_displayName;
    QLabel* m_userName;
    Mark* m_light;
    QLabel* m_status;
};

} // namespace corvane::ui
