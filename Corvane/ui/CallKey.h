#pragma once

#include <QAbstractButton>
#include <QColor>

namespace corvane::ui {

// A button of the two call screens, in one of the four looks they share: a dial-pad key, a filled
// action (Call, Answer, Decline, Complete transfer), an in-call control (Mute, Hold, …) and the hang-up
// key; the small symbol keys of the office lists (a colleague's call button, a message's play button)
// wear the in-call controls' look. Each is a rounded rectangle of radius 8 drawn at a lower opacity
// while pressed; the colours come from the palette, so a dark theme works.
class CallKey final : public QAbstractButton {
    Q_OBJECT
public:
    enum class Look { dial, filled, control, hangUp };
    // How the label shows: text alone; a symbol beside the text; a symbol above a one-line caption in
    // a column 84 wide (the in-call controls); or a symbol alone on a small key.
    enum class Label { text, inline_, stacked, symbol };

    // What the key looks like in its current state.
    struct Appearance {
        QColor fill;
        // Transparent when there is none.
        QColor border;
        QColor label;
        qreal opacity = 1;
        friend bool operator==(const Appearance&, const Appearance&) = default;
    };

    static constexpr int radius = 8;
    static constexpr int stackedLabelWidth = 84;
    // The side of a symbol key's symbol.
    static constexpr int symbolSide = 16;

    // A dial-pad key: "*" and "#" are drawn outlined and named "Star" and "Pound"; every other key is
    // lightly filled and named by its text. `compact` keys are 32 high, others 42.
    static CallKey* dialKey(const QString& key, bool compact, QWidget* parent = nullptr);
    // A filled action in `color`, its label white or (`darkText`) dark.
    static CallKey* filledKey(const QString& title, const QString& symbol, const QColor& color, bool darkText,
        QWidget* parent = nullptr);
    static CallKey* controlKey(
        const QString& title, const QString& symbol, Label label, QWidget* parent = nullptr);
    static CallKey* hangUpKey(const QString& title, const QString& symbol, QWidget* parent = nullptr);
    // A small key with a symbol alone, 28 high, in the in-call controls' look; `name` is its accessible
    // name (it has no text).
    static CallKey* symbolKey(const QString& name, const QString& symbol, QWidget* parent = nullptr);

    Look look() const { return m_look; }
    // The control's state is on (muted, held, panel open): white on the tint colour, and "checked" for
    // assistive technology. Only the phone's state sets it: a click does not.
    bool isOn() const { return m_on; }
    void setOn(bool on);
    void setSymbol(const QString& symbol);
    QString symbolName() const { return m_symbol; }
    // Replaces the label's font (the dial pad's "*", the consult banner's buttons).
    void setLabelFont(const QFont& font, int baselineOffset = 0);

    Appearance appearance() const;
    // The caption's font once shrunk to fit the stacked label (never below 70 % of its size).
    QFont captionFont() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override { }

private:
    CallKey(Look look, Label label, const QString& text, const QString& symbol, QWidget* parent);

    int sideMargin() const;
    int keyHeight() const;
    QFont labelFont() const;
    QSize labelSize() const;
    QColor tint() const;

    Look m_look;
    Label m_label;
    QString m_symbol;
    bool m_symbolKey = false;
    bool m_compact = false;
    QColor m_color;
    bool m_darkText = false;
    bool m_on = false;
    std::optional<QFont> m_font;
    int m_baselineOffset = 0;
};

} // namespace corvane::ui
