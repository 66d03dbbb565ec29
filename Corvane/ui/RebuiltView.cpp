/*
 * Keeps one child, the latest result of build(), in a margin-free vertical stack, and rebuild()
 * swaps it for a fresh one. A rebuild asked for while hidden after a show waits for the next show,
 * and palette and locale changes rebuild only after a first build.
 */
#include "Corvane/ui/RebuiltView.h"

#include "Corvane/ui/Stacks.h"

#include <QEvent>
#include <QVBoxLayout>

namespace corvane::ui {

RebuiltView::RebuiltView(QWidget* parent)
    : QWidget(parent)
    , m_layout(vstack(0, this))
{
}

void RebuiltView::rebuild()
{
    // Before the first show m_away is still false, so the call at the end of a subclass
    // constructor builds at once.
    if (m_away) {
        m_owed = true;
        return;
    }
    m_built = true;
    QWidget* fresh = build();
    if (m_content) {
        // The focus stays in the view rather than wander off with the old content.
        if (QWidget* focused = window()->focusWidget(); focused && m_content->isAncestorOf(focused))
            setFocus(Qt::OtherFocusReason);
        retire(m_content);
    }
    m_content = fresh;
    m_layout->addWidget(fresh);
    fresh->show();
}

void RebuiltView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (m_built && (event->type() == QEvent::PaletteChange || event->type() == QEvent::LocaleChange))
        rebuild();
}

void RebuiltView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_away = false;
    if (m_owed) {
        m_owed = false;
        rebuild();
    }
}

void RebuiltView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_away = true;
}

} // namespace corvane::ui
