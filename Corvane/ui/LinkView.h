#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace corvane {
class AppModel;
}

namespace corvane::ui {

// What the window shows while the device has no link: how to link it, the server and code fields, the
// last failure and the "Link" button. The typed texts stay after a failed attempt, for a correction.
class LinkView final : public QWidget {
    Q_OBJECT
public:
    explicit LinkView(AppModel& model, QWidget* parent = nullptr);

    // Both texts hold more than spaces and tabs.
    static bool canLink(const QString& server, const QString& code);

    // Links with the texts as typed, unless canLink() says no. Return in either field does the same.
    void submit();

private:
    void refresh();

    AppModel& m_model;
    QLineEdit* m_server;
    QLineEdit* m_code;
    QLabel* m_problem;
    QProgressBar* m_busy;
    QPushButton* m_link;
};

} // namespace corvane::ui
