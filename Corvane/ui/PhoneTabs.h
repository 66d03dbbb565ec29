#pragma once

#include "Corvane/ui/PhoneControls.h"
#include "Corvane/ui/ScreenTime.h"

#include "kit/Me.h"

#include <QCoroTask>
#include <QPointer>
#include <QTabWidget>
#include <QUrl>

#include <array>
#include <optional>

class QToolButton;

namespace corvane {
class AppModel;
class Board;
class Inbox;
class Mailbox;
} // namespace corvane

namespace corvane::ui {

// A tabbed form of the linked screen: the phone column (the keypad tab), the voicemail and the console
// (each only while there is one to show) and the alerts, with badges for what is new. While a call is
// shown, the other tabs carry a green banner back to it. The keypad tab comes forward when a call
// begins; the alerts tab when the inbox wants the user's attention outside a call. Main thread only.
class PhoneTabs final : public QTabWidget {
    Q_OBJECT
public:
    enum class Tab { keypad, voicemail, console, alerts };
    static constexpr std::array<Tab, 4> tabs {Tab::keypad, Tab::voicemail, Tab::console, Tab::alerts};

    // "keypad", "voicemail", "console", "alerts"; and back, exactly, or none.
    static QString rawValue(Tab tab);
    static std::optional<Tab> tabNamed(const QString& raw);

    struct Models {
        Board& board;
        Mailbox& mailbox;
        Inbox& inbox;
        PhoneControls& phone;
        ScreenTime time = {};
    };

    // `keypad` is the phone column the keypad tab shows (header, dial or call screen, the app's problem).
    PhoneTabs(Models models, QWidget* keypad, QWidget* parent = nullptr);
    // The tabs of the app's model for the linked `server` and the user's profile `me`, with the app's
    // phone column (PhoneColumn) on the keypad tab.
    PhoneTabs(AppModel& model, const QUrl& server, const kit::Me& me, QWidget* parent = nullptr);

    Tab tab() const;
    void setTab(Tab tab);
    bool isShown(Tab tab) const;
    // The badge a tab carries; empty for none.
    QString badgeOf(Tab tab) const;
    // The alerts tab's Refresh (F5); disabled while a refresh runs.
    QToolButton* refreshButton() const { return m_refresh; }

private:
    void follow();
    void followCall();
    void followWanted();
    void setBadge(Tab tab, qint64 count);
    QWidget* page(QWidget* content, bool banner);
    QCoro::Task<> refreshAlerts();

    Models m_models;
    QPointer<QWidget> m_voicemail;
    QPointer<QWidget> m_console;
    QToolButton* m_refresh = nullptr;
    std::optional<QUuid> m_callId;
};

} // namespace corvane::ui
