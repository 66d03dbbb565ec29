/*
 * Turns a symbol name into a one-colour icon. The name is looked up in a fixed table. The shape
 * comes from the desktop's icon theme when the table names an icon the theme has, and otherwise
 * from an SVG in the library's resources. A tinting engine then repaints that shape in the
 * requested colour. The resources are registered lazily, once, before the first resource lookup.
 */
#include "Corvane/ui/Symbols.h"

#include <QIconEngine>
#include <QPainter>

#include <array>
#include <utility>

// The resources of a static library are registered by name, outside any namespace.
static void registerSymbolResources()
{
    // Q_INIT_RESOURCE must run outside any namespace, hence this free function called from inside
    // one.
    Q_INIT_RESOURCE(Symbols);
}

// Registers them once, before the first use.
static void useSymbolResources()
{
    // A function-local static is initialised once, thread-safely under C++11, so the registration
    // happens at the first call only.
    static const bool registered = (registerSymbolResources(), true);
    Q_UNUSED(registered);
}

namespace corvane::ui {

namespace {

struct Mapping {
    QStringView symbol;
    // The freedesktop icon-theme name; empty where the theme naming has nothing that fits.
    QStringView theme;
};

constexpr std::array mappings {
    Mapping {u"wifi.slash", u"network-wireless-offline-symbolic"},
    Mapping {u"moon.fill", u"weather-clear-night-symbolic"},
    Mapping {u"laptopcomputer.and.iphone", u"computer-symbolic"},
    Mapping {u"envelope.fill", u"mail-unread-symbolic"},
    Mapping {u"arrowshape.turn.up.right.fill", u"mail-forward-symbolic"},
    Mapping {u"phone", u"call-start-symbolic"},
    Mapping {u"phone.fill", u"call-start-symbolic"},
    Mapping {u"play.fill", u"media-playback-start-symbolic"},
    Mapping {u"stop.fill", u"media-playback-stop-symbolic"},
    Mapping {u"ellipsis", u"view-more-horizontal-symbolic"},
    Mapping {u"circle", u""},
    Mapping {u"circle.fill", u""},
    Mapping {u"hand.raised", u""},
    Mapping {u"hand.raised.slash", u""},
    Mapping {u"nosign", u"action-unavailable-symbolic"},
    Mapping {u"trash", u"user-trash-symbolic"},
    Mapping {u"building.2", u""},
    Mapping {u"iphone", u"phone-symbolic"},
    Mapping {u"person", u"avatar-default-symbolic"},
    Mapping {u"book.closed", u"x-office-address-book-symbolic"},
    Mapping {u"exclamationmark.triangle.fill", u"dialog-warning-symbolic"},
    Mapping {u"bell.fill", u"preferences-system-notifications-symbolic"},
    Mapping {u"circle.grid.3x3.fill", u"input-dialpad-symbolic"},
    Mapping {u"recordingtape", u"media-tape-symbolic"},
    Mapping {u"person.3.fill", u"system-users-symbolic"},
    Mapping {u"chevron.right", u"go-next-symbolic"},
    Mapping {u"gearshape", u"emblem-system-symbolic"},
    Mapping {u"phone.down.fill", u"call-stop-symbolic"},
    Mapping {u"delete.left", u"edit-clear-symbolic"},
    Mapping {u"mic.fill", u"audio-input-microphone-symbolic"},
    Mapping {u"mic.slash.fill", u"microphone-sensitivity-muted-symbolic"},
    Mapping {u"pause.fill", u"media-playback-pause-symbolic"},
    Mapping {u"parkingsign", u""},
    Mapping {u"person.crop.circle", u""},
    Mapping {u"arrow.uturn.backward", u"edit-undo-symbolic"},
};

// A linear scan: the first entry with the exact name wins, and an unknown name gives null.
const Mapping* mappingOf(QStringView name)
{
    for (const Mapping& mapping : mappings) {
        if (mapping.symbol == name)
            return &mapping;
    }
    return nullptr;
}

// Draws another icon's shape in one colour: every pixel keeps its coverage and takes the colour.
class TintedIconEngine final : public QIconEngine {
public:
    TintedIconEngine(QIcon shape, const QColor& color)
        : m_shape(std::move(shape))
        , m_color(color)
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        // The icon is drawn at the device's pixel ratio. A 16×16 rect on a 2× screen asks for a
        // 32×32 pixmap, marked as 2× so that it paints back at 16×16.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap drawn = pixmap(rect.size() * ratio, mode, state);
        drawn.setDevicePixelRatio(ratio);
        // The shape may come back smaller than asked, and centring keeps it in the middle of rect.
        const QSize shown = drawn.deviceIndependentSize().toSize();
        painter->drawPixmap(
            QRect(rect.topLeft()
                    + QPoint((rect.width() - shown.width()) / 2, (rect.height() - shown.height()) / 2),
                shown),
            drawn);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        // The shape is always taken in Normal mode at ratio 1. The size already carries the ratio,
        // and the disabled look comes from the alpha below.
        QImage image = m_shape.pixmap(size, 1.0, QIcon::Normal, state)
                           .toImage()
                           .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (image.isNull())
            return {};
        QColor color = m_color;
        if (mode == QIcon::Disabled)
            color.setAlphaF(color.alphaF() * 0.35);
        QPainter painter(&image);
        // Source-in keeps each pixel's coverage and replaces its colour: a half-covered pixel ends
        // as the colour at half strength.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
        painter.end();
        return QPixmap::fromImage(image);
    }

    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        // Sizes follow the shape, so layouts reserve what the untinted icon would take.
        return m_shape.actualSize(size, mode, state);
    }

    QIconEngine* clone() const override { return new TintedIconEngine(m_shape, m_color); }
    QString key() const override { return QStringLiteral("corvane-tinted"); }

private:
    QIcon m_shape;
    QColor m_color;
};

} // namespace

QString themeIconName(QStringView name)
{
    const Mapping* mapping = mappingOf(name);
    return mapping ? mapping->theme.toString() : QString();
}

QIcon symbol(QStringView name, const QColor& color)
{
    const Mapping* mapping = mappingOf(name);
    if (!mapping)
        return {};
    QIcon shape;
    // Entries without a theme name, and theme names the current theme lacks, fall through to the
    // bundled SVG named after the symbol itself.
    if (!mapping->theme.isEmpty() && QIcon::hasThemeIcon(mapping->theme.toString()))
        shape = QIcon::fromTheme(mapping->theme.toString());
    if (shape.isNull()) {
        useSymbolResources();
        shape = QIcon(QStringLiteral(":/corvane/symbols/%1.svg").arg(name));
    }
    // The engine is handed to QIcon, which owns it and clones it as needed.
    return QIcon(new TintedIconEngine(shape, color));
}

QIcon appIcon()
{
    // Registered first, since the resource path resolves only once the library's resources are
    // registered.
    useSymbolResources();
    return QIcon(QStringLiteral(":/corvane/icon/corvane.svg"));
}

} // namespace corvane::ui
