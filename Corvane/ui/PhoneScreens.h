#pragma once

#include "Corvane/phone/Phone.h"

#include <QPointer>

#include <optional>

class QBoxLayout;
class QWidget;

namespace corvane {
class AppModel;
}

namespace corvane::ui {

class CallView;
class DialView;

// The phone's screen in one place of a layout: the call screen while the phone has a call, else the
// dial screen (a fresh one after each call), or neither. A screen that goes may be the one whose button
// or key brought the change: it leaves the layout at once and is deleted once its handler has returned.
// The one that comes is there first, and takes the keyboard focus when the one that goes had it.
class PhoneScreens {
public:
    // Screens go into `layout` at `index`, as children of `parent`.
    PhoneScreens(AppModel& model, QBoxLayout& layout, int index, QWidget* parent = nullptr);

    // Shows the call screen of `call`; without one, the dial screen when `dial` holds, else neither.
    void show(const std::optional<Phone::CallInfo>& call, bool dial = true);

    DialView* dialView() const;
    CallView* callView() const;

private:
    AppModel& m_model;
    QBoxLayout& m_layout;
    int m_index;
    QWidget* m_parent;
    QPointer<DialView> m_dial;
    QPointer<CallView> m_call;
};

} // namespace corvane::ui
