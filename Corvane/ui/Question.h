#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

class QLabel;
class QPushButton;

namespace corvane::ui {

// A question put to the user: a title, an explanation shown as plain text, one action and "Cancel".
// Escape and closing the window cancel. It is window-modal and does not block: finished() tells how
// it ended (accepted when the action was chosen). It is at least as wide as its title reads whole,
// and sits in the middle of its parent's window, also when that window moves while it is open. A
// destructive action is red and never the default button: Return then cancels.
class Question final : public QDialog {
    Q_OBJECT
public:
    Question(const QString& title, const QString& message, const QString& action, bool destructive,
        QWidget* parent = nullptr);

    QString title() const { return m_title; }
    QString message() const { return m_message; }
    QPushButton* actionButton() const { return m_action; }
    QPushButton* cancelButton() const { return m_cancel; }
    bool isDestructive() const { return m_destructive; }

    // Asks something else while open (the dialog keeps its place and its outcome's meaning).
    void setTexts(const QString& title, const QString& message);
    void setDestructive(bool destructive);

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void markAction();
    void fitTitle();
    void centreOnParent();

    QString m_title;
    QString m_message;
    QLabel* m_heading;
    QLabel* m_explanation;
    QPushButton* m_action;
    QPushButton* m_cancel;
    bool m_destructive;
    QPointer<QWidget> m_watchedWindow;
};

} // namespace corvane::ui
