#pragma once

#include "Corvane/ui/Look.h"

#include <QWidget>

namespace corvane::ui {

// A small shape in one of the look's hues, in the shade of the palette it is painted in: the phone
// line's status light, a colleague's presence, the bar at the start of a call's row. Whoever places it
// gives it its size, and the shape fills it.
class Mark final : public QWidget {
    Q_OBJECT
public:
    // A filled circle; the "do not disturb" moon; a circle's outline; a bar with rounded corners.
    enum class Shape { disc, moon, ring, bar };
    struct Look {
        Shape shape;
        Hue hue;

        friend bool operator==(const Look&, const Look&) = default;
    };

    explicit Mark(Look look, QWidget* parent = nullptr);

    Look look() const { return m_look; }
    void setLook(Look look);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Look m_look;
};

} // namespace corvane::ui
