#pragma once

#include <QToolButton>

namespace corvane::ui {

// The gear that opens the preferences, also with Ctrl+, while it is on screen.
class PreferencesButton final : public QToolButton {
    Q_OBJECT
public:
    explicit PreferencesButton(QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    void paintSymbol();
};

} // namespace corvane::ui
