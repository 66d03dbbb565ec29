/*
 * Shows the extension's number and names with a preferences button, and beneath them the phone
 * line's status as text and a coloured light. The status half follows the phone's statusChanged
 * signal through showStatus; the names half changes only when setMe is called. statusText and
 * statusHue map a status to its wording and colour without needing a widget.
 */
#include "Corvane/ui/PhoneHeader.h"

#include "Corvane/ui/Look.h"
#include "Corvane/ui/Mark.h"
#include "Corvane/ui/OneLineLabel.h"
#include "Corvane/ui/PreferencesButton.h"

#include "kit/Json.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace corvane::ui {

namespace {

constexpr int lightSide = 9;

} // namespace

PhoneHeader::PhoneHeader(const kit::Me& me, Phone& phone, QWidget* parent)
    : QWidget(parent)
    , m_phone(phone)
    , m_number(plainLabel({}, this))
    , m_displayName(plainLabel({}, this))
    , m_userName(new OneLineLabel({}, this))
    , m_light(new Mark({Mark::Shape::disc, statusHue(phone.status())}, this))
    , m_status(plainLabel({}, this))
{
    m_number->setObjectName(QStringLiteral("extensionNumber"));
    m_number->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    m_displayName->setObjectName(QStringLiteral("displayName"));
    setTextStyle(m_displayName, TextStyle::title2, QFont::Bold);
    m_userName->setObjectName(QStringLiteral("userName"));
    setTextStyle(m_userName, TextStyle::title3);
    setTextColor(m_userName, secondaryText(palette()));
    // Long names wrap or are cut; they never widen the column.
    for (QLabel* name : {m_displayName, m_userName})
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    names->addWidget(m_displayName);
    names->addWidget(m_userName);

    auto* preferences = new PreferencesButton(this);
    connect(preferences, &PreferencesButton::clicked, this, &PhoneHeader::preferencesWanted);

    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    top->addWidget(m_number, 0, Qt::AlignVCenter);
    top->addLayout(names, 1);
    top->addSpacing(8);
    top->addWidget(preferences, 0, Qt::AlignVCenter);

    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins({});
    rows->setSpacing(16);
    rows->addLayout(top);

    m_light->setObjectName(QStringLiteral("statusLight"));
    m_light->setFixedSize(lightSide, lightSide);
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setWordWrap(true);
    setTextColor(m_status, secondaryText(palette()));
    auto* status = new QHBoxLayout;
    status->setSpacing(6);
    status->addWidget(m_light, 0, Qt::AlignVCenter);
    status->addWidget(m_status, 1);
    rows->addLayout(status);
    // Connected and then shown once, so the line is right from construction and after every later
    // change.
    connect(&m_phone, &Phone::statusChanged, this, &PhoneHeader::showStatus);
    showStatus();
    setMe(me);
}

bool PhoneHeader::showsTwoNames(const kit::Me& me)
{
    // Two names only when kit::json::same finds the user's name and the display name not the same.
    return !kit::json::same(me.user.name, me.extension.displayName);
}

QString PhoneHeader::statusText(const Phone::Status& status)
{
    switch (status.kind) {
    case Phone::Status::Case::off:
        return QStringLiteral("Phone off");
    case Phone::Status::Case::connecting:
        return QStringLiteral("Connecting to the phone service…");
    case Phone::Status::Case::ready:
        return QStringLiteral("Ready for calls");
    case Phone::Status::Case::problem:
        // A problem shows the phone's own description instead of fixed wording.
        return status.problem;
    }
    // Reached only by a kind outside the listed cases; the status line is then empty.
    return {};
}

Hue PhoneHeader::statusHue(const Phone::Status& status)
{
    switch (status.kind) {
    case Phone::Status::Case::connecting:
        return Hue::yellow;
    case Phone::Status::Case::ready:
        return Hue::green;
    case Phone::Status::Case::off:
    case Phone::Status::Case::problem:
        // Off and problem share gray, so only the text tells them apart.
        return Hue::gray;
    }
    return Hue::gray;
}

void PhoneHeader::showStatus()
{
    const Phone::Status status = m_phone.status();
    m_status->setText(statusText(status));
    m_light->setLook({Mark::Shape::disc, statusHue(status)});
}

void PhoneHeader::setMe(const kit::Me& me)
{
    const bool two = showsTwoNames(me);
    // Starts from the header's own font so its other settings carry over; the number is 58 px
    // beside two name lines and 40 px beside one.
    QFont number = font();
    number.setPixelSize(two ? 58 : 40);
    number.setWeight(QFont::Bold);
    number.setStyleHint(QFont::SansSerif);
    m_number->setFont(number);
    m_number->setText(me.extension.number);
    m_displayName->setText(me.extension.displayName);
    // One line beside a second name, up to two alone.
    m_displayName->setWordWrap(!two);
    // With a line spacing of 20 px, the cap is 20 px beside a second name and 40 px alone.
    m_displayName->setMaximumHeight(m_displayName->fontMetrics().lineSpacing() * (two ? 1 : 2));
    m_userName->setText(me.user.name);
    // Hidden when it would only repeat the display name.
    m_userName->setVisible(two);
}

} // namespace corvane::ui
