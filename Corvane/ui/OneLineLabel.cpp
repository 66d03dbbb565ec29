/*
 * Draws a plain label on one line, cutting it at the right with an ellipsis at paint time while
 * text() keeps the whole string.
 */
#include "Corvane/ui/OneLineLabel.h"

#include <QPainter>
#include <QStyle>

namespace corvane::ui {

OneLineLabel::OneLineLabel(const QString& text, QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setWordWrap(false);
    setText(text);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize OneLineLabel::minimumSizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    // A short text needs only its own width; a longer one may shrink down to the width of "M…".
    return {qMin(metrics.horizontalAdvance(text()), metrics.horizontalAdvance(QStringLiteral("M…"))),
        QLabel::minimumSizeHint().height()};
}

void OneLineLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect area = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    style()->drawItemText(&painter, area, int(alignment()) | Qt::TextSingleLine, palette(), isEnabled(),
        shown, foregroundRole());
}

} // namespace corvane::ui
