#pragma once

#include <QDialog>
#include <QString>

class QPushButton;

namespace corvane::ui {

// A question put to the user: a title, an explanation shown as plain text, one action and "Cancel".
// Escape and closing the window cancel. It is window-modal and does not block: finished() tells how
// it ended (accepted when the action was chosen).
class Question final : public QDialog {
    Q_OBJECT
public:
    Question(const QString& title, const QString& message, const QString& action, bool destructive,
        QWidget* parent = nullptr);

    QString title() const { return m_title; }
    QString message() const { return m_message; }
    QPushButton* actionButton() const { return m_action; }
    QPushButton* cancelButton() const { return m_cancel; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void colourAction();

    QString m_title;
    QString m_message;
    QPushButton* m_action;
    QPushButton* m_cancel;
    bool m_destructive;
};

} // namespace corvane::ui
