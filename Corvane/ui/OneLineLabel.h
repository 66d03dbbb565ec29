#pragma once

#include <QLabel>

namespace corvane::ui {

// A plain-text label kept to one line: text that does not fit ends in "…". text() stays the whole text.
class OneLineLabel final : public QLabel {
    Q_OBJECT
public:
    explicit OneLineLabel(const QString& text = {}, QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace corvane::ui
