#pragma once

#include "kit/Me.h"

#include <QDialog>
#include <QPointer>
#include <QUrl>

#include <optional>

class QGridLayout;
class QLabel;
class QPushButton;

namespace corvane {
class AppModel;
}

namespace corvane::ui {

class Question;

// The preferences sheet: what this device is linked to, the app's version, and unlinking after a
// confirmation. Window-modal over the main window; Return closes it.
class PreferencesView final : public QDialog {
    Q_OBJECT
public:
    PreferencesView(AppModel& model, const QUrl& server, const std::optional<kit::Me>& me, QWidget* parent);

    // Opens the sheet over `parent` and keeps it in `sheet`, one at a time: an open one comes forward.
    static void present(QPointer<PreferencesView>& sheet, AppModel& model, const QUrl& server,
        const std::optional<kit::Me>& me, QWidget* parent);

    // Shows another link or profile while open.
    void setLinked(const QUrl& server, const std::optional<kit::Me>& me);

    // Asks whether to unlink; agreeing closes the sheet, then unlinks.
    void confirmUnlink();
    // The open confirmation; null when none is shown.
    Question* confirmation() const;

private:
    void refresh();

    AppModel& m_model;
    QUrl m_server;
    std::optional<kit::Me> m_me;
    QLabel* m_extensionLabel;
    QLabel* m_extension;
    QLabel* m_nameLabel;
    QLabel* m_name;
    QLabel* m_host;
    QPushButton* m_unlink;
    QPointer<Question> m_confirmation;
};

} // namespace corvane::ui
