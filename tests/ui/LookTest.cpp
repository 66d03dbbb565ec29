// The shared look: colours that follow the palette, and server text shown as it is.
#include "Corvane/ui/Look.h"
#include "Corvane/ui/OneLineLabel.h"

#include "Screens.h"
#include "support/QtPrinters.h"

#include <QLabel>
#include <QPushButton>
#include <QTextDocument>

#include <gtest/gtest.h>

using namespace corvane::ui;

namespace {

TEST(Look, NamedColoursAndTextLevelsFollowTheBackground)
{
    const QPalette light = screens::lightPalette();
    const QPalette dark = screens::darkPalette();
    EXPECT_FALSE(isDark(light));
    EXPECT_TRUE(isDark(dark));
    for (const Hue h : {Hue::green, Hue::red, Hue::orange, Hue::yellow, Hue::blue, Hue::purple, Hue::gray}) {
        SCOPED_TRACE(int(h));
        EXPECT_NE(hue(h, light), hue(h, dark));
    }
    // Lesser text is the palette's text, fainter step by step: light on dark, dark on light.
    for (const QPalette& palette : {light, dark}) {
        const QColor text = palette.color(QPalette::WindowText);
        EXPECT_EQ(secondaryText(palette).rgb(), text.rgb());
        EXPECT_GT(secondaryText(palette).alphaF(), tertiaryText(palette).alphaF());
        EXPECT_GT(tertiaryText(palette).alphaF(), faintFill(palette).alphaF());
    }
}

TEST(Look, TextOnAFillIsWhiteOnDeepColoursAndDarkOnBrightOnes)
{
    const QPalette light = screens::lightPalette();
    const QPalette dark = screens::darkPalette();
    const struct {
        const char* what;
        QColor fill;
        bool white;
    } cases[] = {
        {"green on light", hue(Hue::green, light), true},
        {"green on dark", hue(Hue::green, dark), false},
        {"blue on dark", hue(Hue::blue, dark), true},
        {"orange on dark", hue(Hue::orange, dark), false},
        {"red on light", hue(Hue::red, light), true},
        {"yellow on light", hue(Hue::yellow, light), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QColor text = textOn(c.fill);
        EXPECT_EQ(text == QColor(Qt::white), c.white);
        if (!c.white) {
            EXPECT_LT(text.lightness(), 60);
        }
    }
}

TEST(Look, ServerTextIsShownAsItIs)
{
    const QString markup = QStringLiteral("<b>Pat</b> & <a href=\"https://example.org\">co</a>");

    QLabel* label = plainLabel(markup);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_FALSE(label->openExternalLinks());
    delete label;

    OneLineLabel oneLine(markup);
    EXPECT_EQ(oneLine.textFormat(), Qt::PlainText);
    EXPECT_EQ(oneLine.text(), markup);

    // A tooltip that looks like markup shows its characters, not their markup.
    QWidget widget;
    setPlainToolTip(&widget, markup);
    QTextDocument shown;
    shown.setHtml(widget.toolTip());
    EXPECT_EQ(shown.toPlainText(), markup);
    setPlainToolTip(&widget, QStringLiteral("Call 203"));
    EXPECT_EQ(widget.toolTip(), QStringLiteral("Call 203"));

    // An ampersand in a button's text is shown, not taken as a shortcut mark.
    QPushButton button(withoutMnemonic(QStringLiteral("R&D")));
    EXPECT_EQ(button.text(), QStringLiteral("R&&D"));
    EXPECT_TRUE(button.shortcut().isEmpty());
}

} // namespace
