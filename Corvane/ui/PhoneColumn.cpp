/*
 * Stacks the extension header, the phone's dial or call screen and the app's problem line in one
 * column, following the phone's call and the model's problem through their signals. The
 * preferences view goes through PreferencesView::present with the pointer the column keeps.
 */
#include "Corvane/ui/PhoneColumn.h"

#include "Corvane/ui/Look.h"
#include "Corvane/ui/PhoneHeader.h"
#include "Corvane/ui/PreferencesView.h"
#include "Corvane/ui/Stacks.h"

#include "Corvane/app/AppModel.h"

#include <QLabel>

namespace corvane::ui {

PhoneColumn::PhoneColumn(AppModel& model, const QUrl& server, const kit::Me& me, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_server(server)
    , m_me(me)
    , m_layout(vstack(16, this))
    , m_header(new PhoneHeader(me, model.phone()))
    , m_screens(model, *m_layout, 1)
    , m_problem(wrappedLabel(QString(), hue(Hue::red, palette())))
{
    m_layout->addWidget(m_header);
    m_layout->addWidget(m_problem);
    m_layout->addStretch(1);
    connect(m_header, &PhoneHeader::preferencesWanted, this, &PhoneColumn::openPreferences);
    connect(&model.phone(), &Phone::callChanged, this, &PhoneColumn::showCall);
    connect(&model, &AppModel::problemChanged, this, &PhoneColumn::showProblem);
    // Runs once the header and the problem label are in the layout, so a screen inserted at index
    // 1 lands between them.
    showCall();
    showProblem();
}

DialView* PhoneColumn::dialView() const
{
    return m_screens.dialView();
}

CallView* PhoneColumn::callView() const
{
    return m_screens.callView();
}

void PhoneColumn::showCall()
{
    m_screens.show(m_model.phone().call());
}

void PhoneColumn::showProblem()
{
    const std::optional<QString> problem = m_model.problem();
    m_problem->setText(problem.value_or(QString()));
    // With no problem the label is emptied and hidden.
    m_problem->setVisible(problem.has_value());
}

PreferencesView* PhoneColumn::preferences() const
{
    return m_preferences;
}

void PhoneColumn::openPreferences()
{
    PreferencesView::present(m_preferences, m_model, m_server, m_me, this);
}

} // namespace corvane::ui
