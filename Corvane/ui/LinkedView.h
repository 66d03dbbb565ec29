#pragma once

#include "Corvane/ui/PhoneScreens.h"

#include "kit/Me.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <optional>

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace corvane {
class AppModel;
}

namespace corvane::ui {

class CallView;
class DialView;
class PhoneHeader;
class PreferencesView;

// The window's content while the device is linked: the phone column (whose extension this is, the
// dial or call screen, voicemail) and, while the office console is there, the console beside or below
// it. Until the profile has come it shows the server, progress, the last problem and "Try again".
class LinkedView final : public QWidget {
    Q_OBJECT
public:
    // How the phone column and the console share the width.
    enum class Arrangement { singleColumn, twoColumns, stacked };

    static constexpr int twoColumnWidth = 860;
    static constexpr int phoneColumnWidth = 440;
    static constexpr int singleColumnMaximum = 460;
    static constexpr int inset = 24;

    LinkedView(
        AppModel& model, const QUrl& server, const std::optional<kit::Me>& me, QWidget* parent = nullptr);

    // The arrangement for a view `width` wide, with or without the console.
    static Arrangement arrangementFor(bool console, int width);
    Arrangement arrangement() const { return m_arrangement; }

    // Shows another server or profile; an open preferences sheet stays open and follows.
    void setLinked(const QUrl& server, const std::optional<kit::Me>& me);
    // "Linked to " and the server's host.
    static QString linkedTitle(const QUrl& server);

    // Opens the preferences sheet (the gear, Ctrl+,); one at a time.
    void openPreferences();
    PreferencesView* preferences() const;

    // The phone column, in whichever arrangement.
    QWidget* phoneColumn() const { return m_phoneColumn; }
    // The dial screen while the phone has no call, the call screen while it has one; null before the
    // profile has come.
    DialView* dialView() const { return m_screens.dialView(); }
    CallView* callView() const { return m_screens.callView(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange();
    // Shows the dial or call screen for the phone's call.
    void showCall();
    void refresh();
    // Brings a new problem into sight when the column is scrolled away from it.
    void scrollToProblem();

    AppModel& m_model;
    QUrl m_server;
    std::optional<kit::Me> m_me;
    Arrangement m_arrangement = Arrangement::singleColumn;
    bool m_arranged = false;

    QVBoxLayout* m_frame;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_shown = nullptr;
    QWidget* m_phoneColumn;
    QWidget* m_console;

    // Before the profile.
    QWidget* m_titleRow;
    QLabel* m_title;
    QProgressBar* m_busy;
    QPushButton* m_tryAgain;
    // With the profile.
    PhoneHeader* m_header = nullptr;
    QVBoxLayout* m_profiled;
    PhoneScreens m_screens;
    QFrame* m_voicemailDivider;
    QWidget* m_voicemail;
    QLabel* m_problem;

    QPointer<PreferencesView> m_preferences;
};

} // namespace corvane::ui
