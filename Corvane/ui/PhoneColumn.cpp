#include "Corvane/ui/PhoneColumn.h"

#include "Corvane/ui/CallView.h"
#include "Corvane/ui/DialView.h"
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
    , m_problem(wrappedLabel(QString(), hue(Hue::red, palette())))
{
    m_layout->addWidget(m_header);
    m_layout->addWidget(m_problem);
    m_layout->addStretch(1);
    connect(m_header, &PhoneHeader::preferencesWanted, this, &PhoneColumn::openPreferences);
    connect(&model.phone(), &Phone::callChanged, this, &PhoneColumn::showCall);
    connect(&model, &AppModel::problemChanged, this, &PhoneColumn::showProblem);
    showCall();
    showProblem();
}

DialView* PhoneColumn::dialView() const
{
    return m_dial;
}

CallView* PhoneColumn::callView() const
{
    return m_call;
}

void PhoneColumn::showCall()
{
    const std::optional<Phone::CallInfo> call = m_model.phone().call();
    // The screen that goes may be the one whose button or key brought the change: it leaves the screen
    // now and is deleted once its handler has returned. The one that comes is there first, to take the
    // keyboard focus when the one that goes had it.
    if (call) {
        if (m_call) {
            m_call->setCall(*call);
        } else {
            m_call = new CallView(m_model, *call);
            m_layout->insertWidget(1, m_call);
            m_call->show();
        }
        retire(m_dial, m_call->firstControl());
        m_dial = nullptr;
        return;
    }
    if (!m_dial) {
        // A fresh dial screen after each call.
        m_dial = new DialView(m_model);
        m_layout->insertWidget(1, m_dial);
        m_dial->show();
    }
    retire(m_call, m_dial->firstControl());
    m_call = nullptr;
}

void PhoneColumn::showProblem()
{
    const std::optional<QString> problem = m_model.problem();
    m_problem->setText(problem.value_or(QString()));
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
