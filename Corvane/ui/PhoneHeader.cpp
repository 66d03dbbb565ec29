#include "Corvane/ui/PhoneHeader.h"

#include "Corvane/ui/Look.h"
#include "Corvane/ui/OneLineLabel.h"
#include "Corvane/ui/PreferencesButton.h"

#include "kit/Json.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace corvane::ui {

PhoneHeader::PhoneHeader(const kit::Me& me, QWidget* parent)
    : QWidget(parent)
    , m_number(plainLabel({}, this))
    , m_displayName(plainLabel({}, this))
    , m_userName(new OneLineLabel({}, this))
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
    setMe(me);
}

bool PhoneHeader::showsTwoNames(const kit::Me& me)
{
    return !kit::json::same(me.user.name, me.extension.displayName);
}

void PhoneHeader::setMe(const kit::Me& me)
{
    const bool two = showsTwoNames(me);
    QFont number = font();
    number.setPixelSize(two ? 58 : 40);
    number.setWeight(QFont::Bold);
    number.setStyleHint(QFont::SansSerif);
    m_number->setFont(number);
    m_number->setText(me.extension.number);
    m_displayName->setText(me.extension.displayName);
    // One line beside a second name, up to two alone.
    m_displayName->setWordWrap(!two);
    m_displayName->setMaximumHeight(m_displayName->fontMetrics().lineSpacing() * (two ? 1 : 2));
    m_userName->setText(me.user.name);
    m_userName->setVisible(two);
}

} // namespace corvane::ui
