/*
 * Swaps the phone's dial and call screens in one layout slot: show() updates a call screen in
 * place, makes a dial screen only when none exists, and leaves at most one of its two pointers
 * set.
 */
#include "Corvane/ui/PhoneScreens.h"

#include "Corvane/ui/CallView.h"
#include "Corvane/ui/DialView.h"
#include "Corvane/ui/Stacks.h"

#include <QBoxLayout>

#include <utility>

namespace corvane::ui {

PhoneScreens::PhoneScreens(AppModel& model, QBoxLayout& layout, int index, QWidget* parent)
    : m_model(model)
    , m_layout(layout)
    , m_index(index)
    , m_parent(parent)
{
}

DialView* PhoneScreens::dialView() const
{
    return m_dial;
}

CallView* PhoneScreens::callView() const
{
    return m_call;
}

void PhoneScreens::show(const std::optional<Phone::CallInfo>& call, bool dial)
{
    if (call) {
        if (m_call) {
            m_call->setCall(*call);
        } else {
            m_call = new CallView(m_model, *call, m_parent);
            m_layout.insertWidget(m_index, m_call);
            m_call->show();
        }
        // std::exchange clears the pointer before the old screen is handed on, so dialView() is
        // null from here.
        retire(std::exchange(m_dial, nullptr), m_call->firstControl());
        return;
    }
    if (!dial) {
        retire(std::exchange(m_call, nullptr));
        retire(std::exchange(m_dial, nullptr));
        return;
    }
    // A dial screen that exists stays as it is; a new one is made only when there is none.
    if (!m_dial) {
        m_dial = new DialView(m_model, m_parent);
        m_layout.insertWidget(m_index, m_dial);
        m_dial->show();
    }
    retire(std::exchange(m_call, nullptr), m_dial->firstControl());
}

} // namespace corvane::ui
