#pragma once

#include <QPointer>
#include <QWidget>

class QStackedLayout;

namespace corvane {
class AppModel;
}

namespace corvane::ui {

class LinkedView;
class LinkView;
class Question;

// The window's content: progress while the model starts, the link screen while unlinked, the linked
// screen while linked. It starts the model when it first comes on screen, keeps the window's size
// limits and widens or narrows the window as the office console comes and goes, asks the inbox to check
// whenever the window becomes active, and asks the user about an opened enrolment link.
class RootView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int linkViewMaximum = 460;
    static constexpr int inset = 24;

    explicit RootView(AppModel& model, QWidget* parent = nullptr);

    // The screen on show.
    QWidget* current() const;
    LinkView* linkView() const { return m_link; }
    LinkedView* linkedView() const { return m_linked; }
    // The open question about an opened link; null when none is shown.
    Question* linkQuestion() const;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showState();
    void consoleChanged();
    void askAboutLink();

    AppModel& m_model;
    QStackedLayout* m_pages;
    QWidget* m_starting;
    QWidget* m_linkPage;
    LinkView* m_link;
    LinkedView* m_linked = nullptr;
    QPointer<Question> m_question;
    QPointer<QWidget> m_watchedWindow;
    bool m_consolePresent = false;
};

} // namespace corvane::ui
