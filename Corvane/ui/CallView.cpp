/*
 * Runs the in-call screen for one call: a header, then either Decline and Answer, a consult banner
 * or the grid of controls, plus a transfer panel, a tone keypad and a problem line. The
 * constructor builds every part once and wires the buttons to the model's Phone. refresh() derives
 * all texts, visibility, on and enabled states from m_call, the server status, canControl(),
 * acting() and the local m_showKeys and m_showTransfer flags, so setCall() and the toggles only
 * change state and call it. A one-second timer reruns refresh() while the status shows elapsed
 * time.
 */
#include "Corvane/ui/CallView.h"

#include "Corvane/app/AppModel.h"
#include "Corvane/ui/CallKey.h"
#include "Corvane/ui/Keypad.h"
#include "Corvane/ui/Look.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

namespace corvane::ui {

namespace {

// False whenever there is no server status, so callers need no separate check for its absence.
bool inState(const std::optional<kit::CallStatus>& server, QStringView state)
{
    return server && server->state == state;
}

// Only a hold placed by this side counts; a hold by the other side does not turn Hold into Resume.
bool heldByMe(const std::optional<kit::CallStatus>& server)
{
    return inState(server, u"held") && server->heldByMe;
}

bool ringingIn(const Phone::CallInfo& call)
{
    return call.incoming && call.state == Phone::CallInfo::State::ringing;
}

QFont bannerFont(const QFont& base, QFont::Weight weight)
{
    QFont font = base;
    font.setPixelSize(15);
    font.setWeight(weight);
    return font;
}

QHBoxLayout* centredRow(int spacing)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins({});
    row->setSpacing(spacing);
    return row;
}

} // namespace

CallView::CallView(AppModel& model, const Phone::CallInfo& call, QWidget* parent)
    : Card(8, parent)
    , m_model(model)
    , m_call(call)
    , m_title(plainLabel({}, this))
    , m_number(plainLabel({}, this))
    , m_status(plainLabel({}, this))
    , m_ticker(new QTimer(this))
    , m_incoming(new QWidget(this))
    , m_decline(CallKey::filledKey(QStringLiteral("Decline"), QStringLiteral("phone.down.fill"),
          hue(Hue::red, palette()), false, m_incoming))
    , m_answer(CallKey::filledKey(QStringLiteral("Answer"), QStringLiteral("phone.fill"),
          hue(Hue::green, palette()), true, m_incoming))
    , m_consult(new QWidget(this))
    , m_consultText(plainLabel({}, m_consult))
    , m_consultActions(new QWidget(m_consult))
    , m_back(CallKey::controlKey(QStringLiteral("Back to caller"), QStringLiteral("arrow.uturn.backward"),
          CallKey::Label::inline_, m_consultActions))
    , m_complete(CallKey::filledKey(QStringLiteral("Complete transfer"),
          QStringLiteral("arrowshape.turn.up.right.fill"), hue(Hue::blue, palette()), false,
          m_consultActions))
    , m_consultMute(CallKey::controlKey(
          QStringLiteral("Mute"), QStringLiteral("mic.fill"), CallKey::Label::inline_, m_consult))
    , m_controls(new QWidget(this))
    , m_mute(CallKey::controlKey(
          QStringLiteral("Mute"), QStringLiteral("mic.fill"), CallKey::Label::stacked, m_controls))
    , m_keys(CallKey::controlKey(QStringLiteral("Keypad"), QStringLiteral("circle.grid.3x3.fill"),
          CallKey::Label::stacked, m_controls))
    , m_hold(CallKey::controlKey(
          QStringLiteral("Hold"), QStringLiteral("pause.fill"), CallKey::Label::stacked, m_controls))
    , m_transfer(CallKey::controlKey(QStringLiteral("Transfer"),
          QStringLiteral("arrowshape.turn.up.right.fill"), CallKey::Label::stacked, m_controls))
    , m_park(CallKey::controlKey(
          QStringLiteral("Park"), QStringLiteral("parkingsign"), CallKey::Label::stacked, m_controls))
    , m_hangUp(CallKey::hangUpKey(QStringLiteral("Hang up"), QStringLiteral("phone.down.fill"), m_controls))
    , m_transferPanel(new QWidget(this))
    , m_transferRow(new QWidget(m_transferPanel))
    , m_target(new QLineEdit(m_transferRow))
    , m_keypad(new Keypad(this))
    , m_problem(plainLabel({}, this))
{
    Phone& phone = m_model.phone();

    // The header.
    m_title->setObjectName(QStringLiteral("callTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    setTextStyle(m_title, TextStyle::title2, QFont::Bold);
    m_number->setObjectName(QStringLiteral("callNumber"));
    m_number->setAlignment(Qt::AlignCenter);
    setTextColor(m_number, secondaryText(palette()));
    m_status->setObjectName(QStringLiteral("callStatus"));
    m_status->setAlignment(Qt::AlignCenter);
    setTextColor(m_status, secondaryText(palette()));
    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    header->addWidget(m_title);
    header->addWidget(m_number);
    header->addWidget(m_status);
    // Only the interval is set here; refresh() starts and stops the timer.
    m_ticker->setInterval(1000);
    connect(m_ticker, &QTimer::timeout, this, &CallView::refresh);

    // Decline and Answer.
    m_incoming->setObjectName(QStringLiteral("incoming"));
    m_decline->setObjectName(QStringLiteral("decline"));
    m_answer->setObjectName(QStringLiteral("answer"));
    auto* incoming = centredRow(8);
    incoming->addStretch();
    incoming->addWidget(m_decline);
    incoming->addWidget(m_answer);
    incoming->addStretch();
    m_incoming->setLayout(incoming);
    connect(m_decline, &CallKey::clicked, &phone, &Phone::hangUp);
    connect(m_answer, &CallKey::clicked, &phone, &Phone::answer);
    // Return answers while the call rings.
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(key, m_incoming);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, &phone, &Phone::answer);
    }

    // The consult banner.
    m_consult->setObjectName(QStringLiteral("consult"));
    m_consultText->setObjectName(QStringLiteral("consultText"));
    m_consultText->setAlignment(Qt::AlignCenter);
    m_consultText->setWordWrap(true);
    m_back->setObjectName(QStringLiteral("backToCaller"));
    // All three banner keys use a 15-pixel font, with weights that differ.
    m_back->setLabelFont(bannerFont(font(), QFont::DemiBold));
    m_complete->setObjectName(QStringLiteral("completeTransfer"));
    m_complete->setLabelFont(bannerFont(font(), QFont::Bold));
    auto* consultActions = centredRow(8);
    consultActions->addStretch();
    consultActions->addWidget(m_back);
    consultActions->addWidget(m_complete);
    consultActions->addStretch();
    m_consultActions->setLayout(consultActions);
    m_consultMute->setObjectName(QStringLiteral("consultMute"));
    m_consultMute->setLabelFont(bannerFont(font(), QFont::DemiBold));
    auto* consult = new QVBoxLayout(m_consult);
    consult->setContentsMargins({});
    consult->setSpacing(14);
    consult->addWidget(m_consultText);
    consult->addWidget(m_consultActions);
    consult->addWidget(m_consultMute, 0, Qt::AlignHCenter);
    connect(m_back, &CallKey::clicked, &phone, &Phone::cancelTransfer);
    connect(m_complete, &CallKey::clicked, &phone, &Phone::completeTransfer);
    connect(m_consultMute, &CallKey::clicked, &phone, &Phone::toggleMute);

    // The controls.
    m_controls->setObjectName(QStringLiteral("controls"));
    // Fills a grid three columns wide by index: i / 3 is the row and i % 3 the column, so park at
    // index 4 lands in row 1, column 1, and hang up ends the second row.
    const QList<std::pair<CallKey*, const char*>> controls {{m_mute, "mute"}, {m_keys, "keypad"},
        {m_hold, "hold"}, {m_transfer, "transfer"}, {m_park, "park"}, {m_hangUp, "hangUp"}};
    auto* grid = new QGridLayout(m_controls);
    grid->setContentsMargins({});
    grid->setSpacing(8);
    for (int i = 0; i < controls.size(); ++i) {
        controls[i].first->setObjectName(QString::fromLatin1(controls[i].second));
        grid->addWidget(controls[i].first, i / 3, i % 3);
    }
    connect(m_mute, &CallKey::clicked, &phone, &Phone::toggleMute);
    // Keypad and Transfer only open local panels; the other controls act on the phone directly.
    connect(m_keys, &CallKey::clicked, this, &CallView::toggleKeys);
    connect(m_hold, &CallKey::clicked, &phone, &Phone::toggleHold);
    connect(m_transfer, &CallKey::clicked, this, &CallView::toggleTransfer);
    connect(m_park, &CallKey::clicked, &phone, &Phone::park);
    connect(m_hangUp, &CallKey::clicked, &phone, &Phone::hangUp);

    // The transfer panel.
    m_transferPanel->setObjectName(QStringLiteral("transferPanel"));
    m_target->setObjectName(QStringLiteral("target"));
    m_target->setPlaceholderText(QStringLiteral("Extension"));
    m_target->setFont(textFont(TextStyle::title3, m_target->font()));
    m_target->setMaximumWidth(120);
    auto* askFirst = new QPushButton(QStringLiteral("Ask first"), m_transferRow);
    askFirst->setObjectName(QStringLiteral("askFirst"));
    askFirst->setToolTip(
        QStringLiteral("Put the caller on hold and talk to the extension before handing the call over"));
    // Turned off so neither button becomes a default button that a Return key press would also
    // trigger.
    askFirst->setAutoDefault(false);
    auto* sendNow = new QPushButton(QStringLiteral("Transfer"), m_transferRow);
    sendNow->setObjectName(QStringLiteral("transferNow"));
    sendNow->setToolTip(QStringLiteral("Send the caller to the extension now"));
    sendNow->setAutoDefault(false);
    QPalette prominent = sendNow->palette();
    prominent.setColor(QPalette::Button, hue(Hue::blue, palette()));
    prominent.setColor(QPalette::ButtonText, Qt::white);
    sendNow->setPalette(prominent);
    auto* transferRow = centredRow(6);
    transferRow->addStretch();
    transferRow->addWidget(m_target);
    transferRow->addWidget(askFirst);
    transferRow->addWidget(sendNow);
    transferRow->addStretch();
    m_transferRow->setLayout(transferRow);
    QLabel* footnote
        = plainLabel(QStringLiteral("Transfer sends the caller now. Ask first lets you talk to the "
                                    "extension while the caller waits on hold."),
            m_transferPanel);
    footnote->setAlignment(Qt::AlignCenter);
    footnote->setWordWrap(true);
    setTextStyle(footnote, TextStyle::footnote);
    setTextColor(footnote, secondaryText(palette()));
    auto* panel = new QVBoxLayout(m_transferPanel);
    panel->setContentsMargins({});
    panel->setSpacing(8);
    panel->addWidget(m_transferRow);
    panel->addWidget(footnote);
    // Return in the field means a direct transfer, the same as the Transfer button.
    connect(m_target, &QLineEdit::returnPressed, this, [this]() { transfer(false); });
    connect(askFirst, &QPushButton::clicked, this, [this]() { transfer(true); });
    connect(sendNow, &QPushButton::clicked, this, [this]() { transfer(false); });

    // The tone keypad.
    m_keypad->setObjectName(QStringLiteral("tones"));
    connect(m_keypad, &Keypad::pressed, &phone, &Phone::sendDigits);

    m_problem->setObjectName(QStringLiteral("callProblem"));
    m_problem->setAlignment(Qt::AlignCenter);
    m_problem->setWordWrap(true);
    setTextColor(m_problem, hue(Hue::red, palette()));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);
    column->addLayout(header);
    column->addWidget(m_incoming);
    column->addWidget(m_consult);
    column->addWidget(m_controls, 0, Qt::AlignHCenter);
    column->addWidget(m_transferPanel);
    column->addWidget(m_keypad, 0, Qt::AlignHCenter);
    column->addWidget(m_problem);
    column->addStretch();

    // refresh() and controlChanged() both listen to serverChanged and actingChanged;
    // controlChanged() only resets the transfer panel when the ability to control changes.
    connect(&phone, &Phone::serverChanged, this, &CallView::refresh);
    connect(&phone, &Phone::actingChanged, this, &CallView::refresh);
    connect(&phone, &Phone::callProblemChanged, this, &CallView::refresh);
    connect(&phone, &Phone::serverChanged, this, &CallView::controlChanged);
    connect(&phone, &Phone::actingChanged, this, &CallView::controlChanged);
    // Seeded here so controlChanged() reacts only to a real change from this starting value.
    m_couldControl = phone.canControl();
    refresh();
}

void CallView::setCall(const Phone::CallInfo& call)
{
    m_call = call;
    refresh();
}

QString CallView::title(const Phone::CallInfo& call)
{
    if (!call.name.isEmpty() && call.name != call.number)
        return call.name;
    if (!call.number.isEmpty())
        return call.number;
    return QStringLiteral("Unknown caller");
}

// Gives a second line only when the title is the name: name "Ana" with number "201" gives "201",
// while an empty name (title "201") or a name equal to the number gives none.
std::optional<QString> CallView::numberLine(const Phone::CallInfo& call)
{
    if (call.name.isEmpty() || call.number.isEmpty() || call.name == call.number)
        return std::nullopt;
    return call.number;
}

QString CallView::statusText(
    const Phone::CallInfo& call, const std::optional<kit::CallStatus>& server, const QDateTime& now)
{
    using State = Phone::CallInfo::State;
    // Any state other than active answers from the call alone; only an active call consults the
    // server status.
    switch (call.state) {
    case State::ringing:
        return call.incoming ? QStringLiteral("Incoming call") : QStringLiteral("Ringing…");
    case State::connecting:
        return QStringLiteral("Connecting…");
    case State::held:
        return QStringLiteral("On hold");
    case State::reconnecting:
        return QStringLiteral("Reconnecting…");
    case State::active:
        break;
    }
    if (inState(server, u"held"))
        return server->heldByMe ? QStringLiteral("On hold") : QStringLiteral("They put you on hold");
    if (inState(server, u"parked") && server->slot)
        return QStringLiteral("Parked on ") + *server->slot;
    if (!call.since)
        return QStringLiteral("Connected");
    // Clamped at zero so a start time later than now shows "0:00" instead of a negative time.
    return elapsedText(std::max<qint64>(0, call.since->secsTo(now)));
}

// Hours appear only from one hour up: 65 seconds gives "1:05", and 3725 gives "1:02:05" with
// minutes padded to two digits.
QString CallView::elapsedText(qint64 seconds)
{
    const qint64 hours = seconds / 3600;
    const qint64 minutes = (seconds / 60) % 60;
    const QString secondsText = QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (hours > 0)
        return QStringLiteral("%1:%2:%3").arg(hours).arg(minutes, 2, 10, QLatin1Char('0')).arg(secondsText);
    return QStringLiteral("%1:%2").arg(minutes).arg(secondsText);
}

std::optional<QString> CallView::consultText(const std::optional<kit::CallStatus>& server)
{
    // A consult banner needs both the consulting state and the transfer details; either missing
    // leaves the normal controls.
    if (!inState(server, u"consulting") || !server->transfer)
        return std::nullopt;
    const kit::CallStatus::Transfer& transfer = *server->transfer;
    if (transfer.answered)
        return QStringLiteral("The caller is on hold. You're talking with ") + transfer.target
            + QLatin1Char('.');
    return QStringLiteral("The caller is on hold. Ringing ") + transfer.target + QStringLiteral("…");
}

void CallView::toggleKeys()
{
    m_showKeys = !m_showKeys;
    // The keypad and the transfer panel are never open together: opening one closes the other.
    if (m_showKeys)
        m_showTransfer = false;
    refresh();
}

void CallView::toggleTransfer()
{
    m_showTransfer = !m_showTransfer;
    if (m_showTransfer)
        m_showKeys = false;
    refresh();
    // Focus moves only after refresh() has made the panel visible, since a hidden field could not
    // take it.
    if (m_showTransfer)
        m_target->setFocus(Qt::OtherFocusReason);
}

void CallView::transfer(bool askFirst)
{
    const QString target = m_target->text();
    // Checks each code point of the text and gives up, leaving the field as it is, when none of
    // them is a number; otherwise it sends the whole text, clears the field and closes the panel.
    const QList<uint> points = target.toUcs4();
    if (std::none_of(points.cbegin(), points.cend(), [](uint point) { return QChar::isNumber(point); }))
        return;
    m_model.phone().transfer(target, askFirst);
    m_target->clear();
    m_showTransfer = false;
    refresh();
}

// Returns the first key, in this order, that is shown within the view and enabled, or null when
// there is none; isVisibleTo() lets this work even before the view itself is on screen.
QWidget* CallView::firstControl() const
{
    for (CallKey* key : {m_decline, m_answer, m_back, m_complete, m_consultMute, m_mute, m_keys, m_hold,
             m_transfer, m_park, m_hangUp}) {
        if (key->isVisibleTo(this) && key->isEnabled())
            return key;
    }
    return nullptr;
}

bool CallView::focusNextPrevChild(bool next)
{
    const QWidget* focused = window()->focusWidget();
    // Applies only when the focused widget inside the view has just been hidden or disabled, since
    // moving on from it with Tab would go from a widget that no longer counts.
    if (isVisible() && focused && isAncestorOf(focused) && !(focused->isVisible() && focused->isEnabled())) {
        // While the screen changes its parts there may be none yet: the screen holds the focus until
        // refresh() has shown them.
        QWidget* first = firstControl();
        (first ? first : this)->setFocus(Qt::OtherFocusReason);
        return true;
    }
    return Card::focusNextPrevChild(next);
}

void CallView::controlChanged()
{
    const bool can = m_model.phone().canControl();
    if (can == m_couldControl)
        return;
    m_couldControl = can;
    // Losing control closes the transfer panel for good; gaining it changes nothing more here
    // because refresh() runs on the same signals.
    if (!can) {
        m_showTransfer = false;
        refresh();
    }
}

void CallView::refresh()
{
    const Phone& phone = m_model.phone();
    const std::optional<kit::CallStatus> server = phone.server();
    const bool active = m_call.state == Phone::CallInfo::State::active;
    const bool canControl = phone.canControl();

    m_title->setText(title(m_call));
    const std::optional<QString> number = numberLine(m_call);
    m_number->setText(number.value_or(QString()));
    m_number->setVisible(number.has_value());
    m_status->setText(statusText(m_call, server, m_model.phone().now()));
    // The timer counts by itself while the status line shows it.
    const bool counting = active && m_call.since && !inState(server, u"held")
        && !(inState(server, u"parked") && server->slot);
    // An already running timer is left alone so that restarting it does not shift the
    // once-a-second update.
    if (counting && !m_ticker->isActive())
        m_ticker->start();
    else if (!counting)
        m_ticker->stop();

    const bool ringing = ringingIn(m_call);
    // A call that rings in always shows Decline and Answer, even when the server reports a
    // consultation.
    const std::optional<QString> consult = ringing ? std::nullopt : consultText(server);
    m_incoming->setVisible(ringing);
    m_consult->setVisible(consult.has_value());
    m_consultText->setText(consult.value_or(QString()));
    // Disabled while the phone is acting, so Back to caller and Complete transfer wait for the
    // pending action.
    m_consultActions->setEnabled(!phone.acting());
    // Exactly one of the ringing row, the consult banner and the controls is shown at a time.
    const bool controls = !ringing && !consult;
    m_controls->setVisible(controls);

    const QString micSymbol = m_call.muted ? QStringLiteral("mic.slash.fill") : QStringLiteral("mic.fill");
    // Both mute keys, in the grid and in the consult banner, share the same symbol and on state.
    for (CallKey* mute : {m_mute, m_consultMute}) {
        mute->setSymbol(micSymbol);
        mute->setOn(m_call.muted);
    }
    m_keys->setOn(m_showKeys);
    m_keys->setEnabled(active);
    const bool held = heldByMe(server);
    m_hold->setText(held ? QStringLiteral("Resume") : QStringLiteral("Hold"));
    // The accessible name has to follow the text by hand, because CallKey copies it only in its
    // constructor.
    m_hold->setAccessibleName(m_hold->text());
    m_hold->setSymbol(held ? QStringLiteral("play.fill") : QStringLiteral("pause.fill"));
    m_hold->setOn(held);
    m_hold->setEnabled(canControl);
    m_transfer->setOn(m_showTransfer);
    m_transfer->setEnabled(canControl);
    m_park->setEnabled(canControl);

    // Even with the toggle on, the panel hides while the phone cannot be controlled.
    m_transferPanel->setVisible(controls && m_showTransfer && canControl);
    m_transferRow->setEnabled(!phone.acting());
    m_keypad->setVisible(controls && m_showKeys && active);

    const std::optional<QString> problem = phone.callProblem();
    m_problem->setText(problem.value_or(QString()));
    m_problem->setVisible(problem.has_value());

    // If the view itself holds focus, for example after focusNextPrevChild() fell back to it,
    // focus goes to the first control that is now shown.
    if (hasFocus()) {
        if (QWidget* first = firstControl())
            first->setFocus(Qt::OtherFocusReason);
    }
}

} // namespace corvane::ui
