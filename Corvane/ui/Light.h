#pragma once

#include "Corvane/ui/Look.h"

#include <QWidget>

namespace corvane::ui {

// A colleague's presence as a 10-point mark: a filled circle in the presence's colour, a purple moon
// for "do not disturb", and a gray outline for anything the app does not know.
class Light final : public QWidget {
    Q_OBJECT
public:
    enum class Shape { disc, moon, ring };
    struct Look {
        Shape shape;
        Hue hue;

        friend bool operator==(const Look&, const Look&) = default;
    };

    static constexpr int side = 10;

    // The mark of a presence word as the server sends it ("available", "oncall", ...).
    static Look lookOf(const QString& kind);

    explicit Light(const QString& kind, QWidget* parent = nullptr);

    Look look() const { return m_look; }
    void setKind(const QString& kind);
    QSize sizeHint() const override { return {side, side}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Look m_look;
};

} // namespace corvane::ui
