#pragma once

#include "Corvane/ui/PhoneScreens.h"

#include "kit/Me.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace corvane {
class AppModel;
}

namespace corvane::ui {

class CallView;
class DialView;
class PhoneHeader;
class PreferencesView;

// The phone on its own, for the keypad tab of the tabbed screen: whose extension this is (with the
// gear and Ctrl+, for the preferences), the dial screen or the call screen, and the app's last problem.
class PhoneColumn final : public QWidget {
    Q_OBJECT
public:
    PhoneColumn(AppModel& model, const QUrl& server, const kit::Me& me, QWidget* parent = nullptr);

    // The dial screen while the phone has no call, the call screen while it has one.
    DialView* dialView() const;
    CallView* callView() const;
    PreferencesView* preferences() const;
    void openPreferences();

private:
    void showCall();
    void showProblem();

    AppModel& m_model;
    QUrl m_server;
    kit::Me m_me;
    QVBoxLayout* m_layout;
    PhoneHeader* m_header;
    PhoneScreens m_screens;
    QLabel* m_problem;
    QPointer<PreferencesView> m_preferences;
};

} // namespace corvane::ui
