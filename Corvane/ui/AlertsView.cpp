/*
 * Builds the alerts screen from the inbox's list, and rebuilds it whenever the list or the set of
 * fresh alerts changes. Each alert is a focusable card. Delete or Backspace, or the card's
 * context-menu action, passes that alert's id to Inbox::dismiss. Showing the screen calls look;
 * hiding it stops looking and empties the fresh set, which is what keeps alerts marked new after
 * they are seen.
 */
#include "Corvane/ui/AlertsView.h"

#include "Corvane/ui/Badge.h"
#include "Corvane/ui/Card.h"
#include "Corvane/ui/OneLineLabel.h"
#include "Corvane/ui/Spinner.h"
#include "Corvane/ui/Stacks.h"
#include "Corvane/ui/Symbols.h"

#include "Corvane/office/Inbox.h"

#include <QAction>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>

namespace corvane::ui {

namespace {

// One alert: it takes the focus, and Delete (or its context menu's "Delete") takes it off the list.
class AlertRow final : public Card {
public:
    // `remove` runs for both Delete and Backspace; every other key goes to Card.
    AlertRow(std::function<void()> remove, QWidget* parent = nullptr)
        : Card(6, parent)
        , m_remove(std::move(remove))
    {
        // The fill appears only while the row has focus, which marks the focused alert.
        setFilled(false);
        setFocusPolicy(Qt::StrongFocus);
        // The row's own actions, here the Delete action that `row` adds, make up its context menu.
        setContextMenuPolicy(Qt::ActionsContextMenu);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
            m_remove();
            return;
        }
        Card::keyPressEvent(event);
    }
    void focusInEvent(QFocusEvent* event) override
    {
        Card::focusInEvent(event);
        setFilled(true);
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        Card::focusOutEvent(event);
        setFilled(false);
    }

private:
    std::function<void()> m_remove;
};

QWidget* divider()
{
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    // Semi-transparent grey, so the divider shows on both light and dark palettes.
    line->setStyleSheet(QStringLiteral("color: rgba(128, 128, 128, 70);"));
    return line;
}

// Day and time with the weekday and month abbreviated, in the locale's words.
QString momentText(const QDateTime& at, const QLocale& locale)
{
    // The time is converted to local time first, then shown as an abbreviated weekday, month and
    // day, then the locale's short time.
    const QDateTime local = at.toLocalTime();
    return locale.toString(local, u"ddd, MMM d") + QStringLiteral(", ")
        + locale.toString(local.time(), QLocale::ShortFormat);
}

} // namespace

AlertsView::AlertsView(Inbox& inbox, QWidget* parent)
    : RebuiltView(parent)
    , m_inbox(inbox)
{
    // Either change rebuilds the whole content, not just the affected rows.
    connect(&m_inbox, &Inbox::listChanged, this, &AlertsView::rebuild);
    connect(&m_inbox, &Inbox::freshChanged, this, &AlertsView::rebuild);
    rebuild();
}

AlertsView::Mark AlertsView::markOf(const QString& kind)
{
    // The match is exact and case-sensitive; any other kind, including an empty one, gets the
    // bell.
    if (kind == u"emergency")
        return {QStringLiteral("exclamationmark.triangle.fill"), Hue::red};
    return {QStringLiteral("bell.fill"), Hue::orange};
}

bool AlertsView::isNew(const kit::AlertList::Item& item) const
{
    // The fresh set keeps an alert new after look() has marked it seen, until the screen is
    // hidden.
    return !item.seen || m_inbox.fresh().contains(item.id);
}

void AlertsView::showEvent(QShowEvent* event)
{
    RebuiltView::showEvent(event);
    // look runs on every show, not just the first.
    m_inbox.look();
}

void AlertsView::hideEvent(QHideEvent* event)
{
    RebuiltView::hideEvent(event);
    m_inbox.setLooking(false);
    // Clearing the fresh set here means the next showing marks only alerts that are still unseen.
    m_inbox.setFresh({});
}

QWidget* AlertsView::build()
{
    auto* content = new QWidget;
    QVBoxLayout* layout = vstack(8, content);
    layout->addWidget(plainLabel(QStringLiteral("Alerts"), TextStyle::headline));

    const std::optional<kit::AlertList> list = m_inbox.list();
    // No list yet means none has arrived, so a spinner shows; an empty list gets the explanatory
    // text instead.
    if (!list) {
        layout->addWidget(new Spinner(20), 0, Qt::AlignLeft);
    } else {
        if (list->alerts.isEmpty()) {
            layout->addWidget(
                wrappedLabel(QStringLiteral("No alerts. An alert appears here when something needs "
                                            "attention, such as a 911 call from the office."),
                    secondaryText(palette())));
        }
        for (qsizetype i = 0; i < list->alerts.size(); ++i) {
            // Dividers go only between rows, never before the first or after the last.
            if (i > 0)
                layout->addWidget(divider());
            layout->addWidget(row(list->alerts.at(i)));
        }
    }
    layout->addStretch(1);
    return content;
}

QWidget* AlertsView::row(const kit::AlertList::Item& item)
{
    const QPalette& pal = palette();
    const bool fresh = isNew(item);
    // The alert's id is captured by value, so a rebuild that replaces this row cannot change which
    // alert gets dismissed.
    auto* row = new AlertRow([this, id = item.id]() { m_inbox.dismiss(id); });
    auto* remove = new QAction(symbol(u"trash", hue(Hue::red, pal)), QStringLiteral("Delete"), row);
    connect(remove, &QAction::triggered, this, [this, id = item.id]() { m_inbox.dismiss(id); });
    row->addAction(remove);

    QHBoxLayout* layout = hstack(10, row);
    layout->setContentsMargins(4, 6, 4, 6);
    const Mark mark = markOf(item.kind);
    QLabel* icon = symbolLabel(mark.symbol, hue(mark.hue, pal), 18);
    icon->setFixedWidth(22);
    icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    layout->addWidget(icon, 0, Qt::AlignTop);

    QVBoxLayout* lines = vstack(3);
    QHBoxLayout* title = hstack(6);
    auto* titleLabel = new OneLineLabel(item.title);
    // New alerts get a bolder title and a "New" badge; seen ones get demi-bold and no badge.
    setTextStyle(titleLabel, TextStyle::body, fresh ? QFont::Bold : QFont::DemiBold);
    setPlainToolTip(titleLabel, item.title);
    title->addWidget(titleLabel);
    if (fresh) {
        auto* badge = new Badge(QStringLiteral("New"), hue(Hue::red, pal), Qt::white);
        badge->setPadding(6, 1);
        setTextStyle(badge, TextStyle::caption, QFont::DemiBold);
        title->addWidget(badge, 0, Qt::AlignVCenter);
    }
    title->addStretch(1);
    lines->addLayout(title);
    lines->addWidget(wrappedLabel(item.body));
    lines->addWidget(plainLabel(momentText(item.at, locale()), TextStyle::footnote, secondaryText(pal)));
    layout->addLayout(lines, 1);

    // Screen readers get the title, body and time joined by commas, since the row's labels are
    // separate widgets.
    row->setAccessibleName(
        QStringList {item.title, item.body, momentText(item.at, locale())}.join(QStringLiteral(", ")));
    return row;
}

} // namespace corvane::ui
