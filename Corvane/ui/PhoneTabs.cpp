/*
 * Builds the tabbed phone screen: keypad, voicemail, console and alerts, each in a scroll area,
 * the last three under a banner for the running call. Each tab's position equals its Tab enum
 * value, and lookOf, tab, setTab, isShown and the badges rely on that. Model signals drive follow,
 * which sets tab visibility and count badges, followCall, which brings the keypad forward when a
 * call starts, and followWanted, which opens the alerts when the inbox asks.
 */
#include "Corvane/ui/PhoneTabs.h"

#include "Corvane/ui/AlertsView.h"
#include "Corvane/ui/Badge.h"
#include "Corvane/ui/CallBanner.h"
#include "Corvane/ui/ConsoleView.h"
#include "Corvane/ui/Look.h"
#include "Corvane/ui/PhoneColumn.h"
#include "Corvane/ui/PhoneEngineControls.h"
#include "Corvane/ui/Stacks.h"
#include "Corvane/ui/Symbols.h"
#include "Corvane/ui/VoicemailView.h"

#include "Corvane/app/AppModel.h"
#include "Corvane/office/Board.h"
#include "Corvane/office/Inbox.h"
#include "Corvane/office/Mailbox.h"

#include <QScrollArea>
#include <QTabBar>
#include <QToolButton>

namespace corvane::ui {

namespace {

struct TabLook {
    QStringView raw;
    QString title;
    QStringView symbol;
};

const TabLook& lookOf(PhoneTabs::Tab tab)
{
    static const std::array<TabLook, 4> looks {{
        {u"keypad", QStringLiteral("Keypad"), u"circle.grid.3x3.fill"},
        {u"voicemail", QStringLiteral("Voicemail"), u"recordingtape"},
        {u"console", QStringLiteral("Console"), u"person.3.fill"},
        {u"alerts", QStringLiteral("Alerts"), u"bell.fill"},
    }};
    // Indexed by the enum value, so the array order must match Tab's order.
    return looks[std::size_t(tab)];
}

QScrollArea* scrolling(QWidget* content)
{
    auto* inset = new QWidget;
    QVBoxLayout* layout = vstack(0, inset);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(content);
    // The stretch keeps short content at the top; the 20 px margins inset it from the scroll
    // area's edges.
    layout->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(inset);
    return scroll;
}

} // namespace

QString PhoneTabs::rawValue(Tab tab)
{
    return lookOf(tab).raw.toString();
}

std::optional<PhoneTabs::Tab> PhoneTabs::tabNamed(const QString& raw)
{
    for (const Tab tab : tabs) {
        if (lookOf(tab).raw == raw)
            return tab;
    }
    return std::nullopt;
}

PhoneTabs::PhoneTabs(Models models, QWidget* keypad, QWidget* parent)
    : QTabWidget(parent)
    , m_models(std::move(models))
{
    setDocumentMode(true);
    const QColor tint = palette().color(QPalette::WindowText);
    const auto add = [this, &tint](Tab tab, QWidget* widget) {
        const TabLook& look = lookOf(tab);
        addTab(widget, symbol(look.symbol, tint), look.title);
    };
    // Added in enum order, so each tab's index is its Tab value.
    add(Tab::keypad, scrolling(keypad));
    add(Tab::voicemail, page(new VoicemailView(m_models.mailbox, m_models.phone, m_models.time), true));
    add(Tab::console, page(new ConsoleView(m_models.board, m_models.phone, m_models.time), true));

    // The alerts, with a Refresh in place of pulling the list down.
    auto* alerts = new QWidget;
    QVBoxLayout* alertsLayout = vstack(0, alerts);
    m_refresh = new QToolButton;
    m_refresh->setText(QStringLiteral("Refresh"));
    m_refresh->setShortcut(QKeySequence::Refresh);
    m_refresh->setAutoRaise(true);
    connect(m_refresh, &QToolButton::clicked, this, &PhoneTabs::refreshAlerts);
    QHBoxLayout* bar = hstack(0);
    bar->addStretch(1);
    bar->addWidget(m_refresh);
    alertsLayout->addLayout(bar);
    alertsLayout->addWidget(new AlertsView(m_models.inbox));
    add(Tab::alerts, page(alerts, true));

    connect(&m_models.board, &Board::consoleChanged, this, &PhoneTabs::follow);
    connect(&m_models.mailbox, &Mailbox::voicemailChanged, this, &PhoneTabs::follow);
    connect(&m_models.inbox, &Inbox::listChanged, this, &PhoneTabs::follow);
    connect(&m_models.inbox, &Inbox::wantedChanged, this, &PhoneTabs::followWanted);
    connect(&m_models.phone, &PhoneControls::changed, this, &PhoneTabs::followCall);
    // The call the screen starts with brings nothing forward; the attention the inbox already wants does.
    const std::optional<PhoneControls::ShownCall> call = m_models.phone.call();
    m_callId = call ? std::optional(call->id) : std::nullopt;
    // follow sets visibility and badges first; the keypad is then chosen, and followWanted may
    // still move to the alerts when the inbox already wants attention and no call is shown.
    follow();
    setTab(Tab::keypad);
    followWanted();
}

PhoneTabs::PhoneTabs(AppModel& model, const QUrl& server, const kit::Me& me, QWidget* parent)
    : PhoneTabs({model.board(), model.mailbox(), model.inbox(), PhoneEngineControls::of(model.phone())},
        new PhoneColumn(model, server, me), parent)
{
}

QWidget* PhoneTabs::page(QWidget* content, bool banner)
{
    auto* page = new QWidget;
    QVBoxLayout* layout = vstack(0, page);
    if (banner) {
        auto* back = new CallBanner(m_models.phone, m_models.time);
        connect(back, &CallBanner::clicked, this, [this]() { setTab(Tab::keypad); });
        layout->addWidget(back);
    }
    layout->addWidget(scrolling(content), 1);
    return page;
}

PhoneTabs::Tab PhoneTabs::tab() const
{
    return Tab(currentIndex());
}

void PhoneTabs::setTab(Tab tab)
{
    setCurrentIndex(int(tab));
}

bool PhoneTabs::isShown(Tab tab) const
{
    return isTabVisible(int(tab));
}

QString PhoneTabs::badgeOf(Tab tab) const
{
    // No button, or a widget other than a Badge, gives an empty string.
    const auto* badge = qobject_cast<const Badge*>(tabBar()->tabButton(int(tab), QTabBar::RightSide));
    return badge ? badge->text() : QString();
}

void PhoneTabs::setBadge(Tab tab, qint64 count)
{
    QWidget* earlier = tabBar()->tabButton(int(tab), QTabBar::RightSide);
    // Zero or a negative count means no badge.
    const QString text = count > 0 ? QString::number(count) : QString();
    // A badge already showing the same text is left alone, so a count of 3 followed by 3 makes no
    // new widget.
    if (earlier && qobject_cast<Badge*>(earlier)->text() == text)
        return;
    if (earlier) {
        tabBar()->setTabButton(int(tab), QTabBar::RightSide, nullptr);
        // Detached from the tab first and deleted later, so the old badge is not destroyed inside
        // the call that removed it.
        earlier->deleteLater();
    }
    if (text.isEmpty())
        return;
    auto* badge = new Badge(text, hue(Hue::red, palette()), Qt::white);
    badge->setPadding(5, 0);
    setTextStyle(badge, TextStyle::caption, QFont::DemiBold);
    tabBar()->setTabButton(int(tab), QTabBar::RightSide, badge);
}

void PhoneTabs::follow()
{
    const std::optional<kit::Voicemail> voicemail = m_models.mailbox.voicemail();
    // No voicemail data, or voicemail without a box, hides the tab and clears its badge.
    const bool hasBox = voicemail && voicemail->hasBox;
    setTabVisible(int(Tab::voicemail), hasBox);
    setBadge(Tab::voicemail, hasBox ? voicemail->newCount : 0);

    const std::optional<kit::Console> console = m_models.board.console();
    setTabVisible(int(Tab::console), console.has_value());
    // The console badge counts the entries in its ringing list; with no console the tab hides.
    setBadge(Tab::console, console ? console->ringing.size() : 0);

    const std::optional<kit::AlertList> alerts = m_models.inbox.list();
    // The alerts tab is never hidden here; only its badge follows the unseen count.
    setBadge(Tab::alerts, alerts ? alerts->unseen : 0);
}

void PhoneTabs::followCall()
{
    const std::optional<PhoneControls::ShownCall> call = m_models.phone.call();
    const std::optional<QUuid> id = call ? std::optional(call->id) : std::nullopt;
    // A call beginning where there was none; a call that ends, or one followed by another, moves nothing.
    if (!m_callId && id)
        setTab(Tab::keypad);
    // Stored every time, so an ending call resets to none and the next call counts as a new one.
    m_callId = id;
}

void PhoneTabs::followWanted()
{
    if (!m_models.inbox.wanted())
        return;
    // During a call the request is dropped without switching; it is cleared either way, so each
    // request acts once.
    if (!m_models.phone.hasCall())
        setTab(Tab::alerts);
    m_models.inbox.setWanted(false);
}

QCoro::Task<> PhoneTabs::refreshAlerts()
{
    // The widget may be deleted while the refresh is awaited; the button is touched again only if
    // it still exists.
    const QPointer<PhoneTabs> self(this);
    // Disabled while a refresh runs, which also keeps its Refresh shortcut from starting another.
    m_refresh->setEnabled(false);
    co_await m_models.inbox.refresh();
    if (self)
        m_refresh->setEnabled(true);
}

} // namespace corvane::ui
