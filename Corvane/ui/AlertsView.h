#pragma once

#include "Corvane/ui/Look.h"
#include "Corvane/ui/RebuiltView.h"

#include "kit/AlertList.h"

namespace corvane {
class Inbox;
}

namespace corvane::ui {

// The office's alerts: the inbox's list, newest marks kept while the screen stays on screen, and a
// row's Delete (its context menu, or the Delete key) that takes the alert off at once. Coming on
// screen, it tells the inbox the user looks (which marks the alerts seen); leaving, it tells the inbox
// the user stopped looking and forgets which alerts were new. A progress indicator stands in for the
// list until the first one arrives. Main thread only.
class AlertsView final : public RebuiltView {
    Q_OBJECT
public:
    struct Mark {
        QString symbol;
        Hue hue;

        friend bool operator==(const Mark&, const Mark&) = default;
    };

    explicit AlertsView(Inbox& inbox, QWidget* parent = nullptr);

    // The icon of an alert's kind: a red triangle for an emergency, an orange bell for anything else.
    static Mark markOf(const QString& kind);
    // Whether the screen shows the alert as new: unseen, or unseen when the user began looking.
    bool isNew(const kit::AlertList::Item& item) const;

protected:
    QWidget* build() override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* row(const kit::AlertList::Item& item);

    Inbox& m_inbox;
};

} // namespace corvane::ui
