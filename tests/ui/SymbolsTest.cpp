// The screens' symbols: every name draws, in the colour asked for, from the theme or our own drawing.
#include "Corvane/ui/Symbols.h"

#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSet>

#include <gtest/gtest.h>

using corvane::ui::symbol;

namespace {

const QStringList names {
    QStringLiteral("wifi.slash"),
    QStringLiteral("moon.fill"),
    QStringLiteral("laptopcomputer.and.iphone"),
    QStringLiteral("envelope.fill"),
    QStringLiteral("arrowshape.turn.up.right.fill"),
    QStringLiteral("phone"),
    QStringLiteral("phone.fill"),
    QStringLiteral("play.fill"),
    QStringLiteral("stop.fill"),
    QStringLiteral("ellipsis"),
    QStringLiteral("circle"),
    QStringLiteral("circle.fill"),
    QStringLiteral("hand.raised"),
    QStringLiteral("hand.raised.slash"),
    QStringLiteral("nosign"),
    QStringLiteral("trash"),
    QStringLiteral("building.2"),
    QStringLiteral("iphone"),
    QStringLiteral("person"),
    QStringLiteral("book.closed"),
    QStringLiteral("exclamationmark.triangle.fill"),
    QStringLiteral("bell.fill"),
    QStringLiteral("circle.grid.3x3.fill"),
    QStringLiteral("recordingtape"),
    QStringLiteral("person.3.fill"),
    QStringLiteral("chevron.right"),
    QStringLiteral("gearshape"),
    QStringLiteral("phone.down.fill"),
    QStringLiteral("delete.left"),
    QStringLiteral("mic.fill"),
    QStringLiteral("mic.slash.fill"),
    QStringLiteral("pause.fill"),
    QStringLiteral("parkingsign"),
    QStringLiteral("person.crop.circle"),
    QStringLiteral("arrow.uturn.backward"),
};

struct Coverage {
    int drawn = 0;
    int offColour = 0;
};

Coverage coverageOf(const QImage& image, const QColor& colour)
{
    Coverage coverage;
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < pixels.height(); ++y) {
        for (int x = 0; x < pixels.width(); ++x) {
            const QColor pixel = pixels.pixelColor(x, y);
            if (pixel.alpha() < 128)
                continue;
            ++coverage.drawn;
            if (qAbs(pixel.red() - colour.red()) > 8 || qAbs(pixel.green() - colour.green()) > 8
                || qAbs(pixel.blue() - colour.blue()) > 8)
                ++coverage.offColour;
        }
    }
    return coverage;
}

TEST(Symbols, EverySymbolDrawsInItsColourAndFadesWhenDisabled)
{
    const QColor orange(214, 110, 0);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QIcon icon = symbol(name, orange);
        ASSERT_FALSE(icon.isNull());
        const Coverage normal = coverageOf(icon.pixmap(QSize(32, 32), 1.0).toImage(), orange);
        EXPECT_GT(normal.drawn, 12);
        EXPECT_EQ(normal.offColour, 0);
        const Coverage disabled
            = coverageOf(icon.pixmap(QSize(32, 32), 1.0, QIcon::Disabled).toImage(), orange);
        EXPECT_LT(disabled.drawn, normal.drawn);
    }
}

TEST(Symbols, OurOwnDrawingStandsInForEverySymbolAndDrawsWithoutATheme)
{
    symbol(u"phone", Qt::black); // registers the drawings
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString file = QStringLiteral(":/corvane/symbols/%1.svg").arg(name);
        ASSERT_TRUE(QFile::exists(file));
        // Drawn by the SVG image plug-in: without it the icon is blank.
        const QImage image = QIcon(file).pixmap(QSize(24, 24), 1.0).toImage();
        EXPECT_GT(coverageOf(image, Qt::black).drawn, 12);
    }
}

TEST(Symbols, UnknownNamesGiveNoIconAndNoThemeName)
{
    EXPECT_TRUE(symbol(u"phone.fill.badge", Qt::black).isNull());
    EXPECT_EQ(corvane::ui::themeIconName(u"phone.fill.badge"), QString());
    EXPECT_EQ(corvane::ui::themeIconName(u"trash"), QStringLiteral("user-trash-symbolic"));
}

TEST(Symbols, TheAppHasAnIconOfItsOwnInItsColours)
{
    const QImage image = corvane::ui::appIcon().pixmap(QSize(64, 64), 1.0).toImage();
    ASSERT_FALSE(image.isNull());
    // For a reviewer to look at.
    QDir().mkpath(QStringLiteral(CORVANE_GRAB_DIR));
    corvane::ui::appIcon().pixmap(QSize(256, 256), 1.0).save(QStringLiteral(CORVANE_GRAB_DIR "/app-icon.png"));
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y));
    }
    // A drawing, not one flat colour, and not a symbol tinted in one colour either.
    EXPECT_TRUE(colours.contains(qRgb(255, 255, 255)));
    EXPECT_TRUE(colours.contains(qRgb(0x1e, 0x7a, 0x4c)));
    EXPECT_TRUE(std::any_of(colours.cbegin(), colours.cend(), [](QRgb colour) {
        return qAlpha(colour) == 0;
    })) << "the corners are clear";
}

} // namespace
