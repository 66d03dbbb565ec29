#pragma once

#include "kit/Me.h"

#include <QWidget>

class QLabel;

namespace corvane::ui {

// The top of the phone column: whose extension this is (its number large, the names beside it) and
// the preferences button.
class PhoneHeader final : public QWidget {
    Q_OBJECT
public:
    explicit PhoneHeader(const kit::Me& me, QWidget* parent = nullptr);

    // Shows another profile.
    void setMe(const kit::Me& me);
    // Two names are shown when the user's name differs from the extension's display name.
    static bool showsTwoNames(const kit::Me& me);

Q_SIGNALS:
    // The preferences button was used.
    void preferencesWanted();

private:
    QLabel* m_number;
    QLabel* m_displayName;
    QLabel* m_userName;
};

} // namespace corvane::ui
