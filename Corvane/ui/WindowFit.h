#pragma once

#include <QSize>

#include <chrono>
#include <optional>

class QWidget;

namespace corvane::ui {

// The window's size rules: its limits, and the size it takes when the office console comes or goes.
struct WindowFit {
    static constexpr QSize minimum {400, 420};
    static constexpr QSize maximum {1400, 1200};
    // The largest window after the console has gone away.
    static constexpr QSize narrowMaximum {520, 900};
    // At least this large once the console is there.
    static constexpr QSize wideMinimum {1000, 660};
    // At most this wide once the console has gone.
    static constexpr int narrowWidth = 460;
    // How long after the change the window is resized.
    static constexpr std::chrono::milliseconds resizeDelay {300};

    // The largest size: the wide one unless the console has just gone away (`resize`, not `wide`).
    static QSize maximumFor(bool wide, bool resize);
    // The size a window of size `current` takes when the console comes (`wide`) or goes; none when it
    // already has it.
    static std::optional<QSize> target(bool wide, QSize current);

    // Sets the limits of `window` and, with `resize`, resizes it to its target after resizeDelay,
    // keeping its top-left corner.
    static void apply(QWidget& window, bool wide, bool resize);
};

} // namespace corvane::ui
