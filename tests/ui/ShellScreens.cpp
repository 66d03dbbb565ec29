#include "ShellScreens.h"

#include "kit/MemoryTokenStore.h"
#include "kit/NetworkTransport.h"
#include "support/RunTask.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMessageBox>
#include <QWidget>

namespace {

std::shared_ptr<kit::CorvaneClient> networkClient(std::optional<kit::LinkedDevice> link)
{
    return std::make_shared<kit::CorvaneClient>(std::make_unique<kit::NetworkTransport>(),
        std::make_unique<kit::MemoryTokenStore>(std::move(link)), &QDateTime::currentDateTimeUtc);
}

} // namespace

ShellOnSimulator::ShellOnSimulator()
    : model(networkClient(std::nullopt), notifier)
{
    OfficeApi::install(pbx, office, voiceTokens);
}

void ShellOnSimulator::TearDown()
{
    closeWindows();
}

void ShellOnSimulator::linkByCode()
{
    support::run(model.link(pbx.url().toString(), pbx.issueEnrollmentCode()));
    ASSERT_TRUE(model.state().isLinked());
    ASSERT_TRUE(model.state().me.has_value());
}

QPalette lightPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0xf2, 0xf2, 0xf2));
    palette.setColor(QPalette::WindowText, QColor(0x1d, 0x1d, 0x1f));
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::AlternateBase, QColor(0xf5, 0xf5, 0xf5));
    palette.setColor(QPalette::Text, QColor(0x1d, 0x1d, 0x1f));
    palette.setColor(QPalette::Button, QColor(0xfa, 0xfa, 0xfa));
    palette.setColor(QPalette::ButtonText, QColor(0x1d, 0x1d, 0x1f));
    palette.setColor(QPalette::Highlight, QColor(0x00, 0x6e, 0xe6));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::PlaceholderText, QColor(0x8e, 0x8e, 0x93));
    palette.setColor(QPalette::Mid, QColor(0xc8, 0xc8, 0xcc));
    return palette;
}

QPalette darkPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0x1e, 0x1e, 0x1e));
    palette.setColor(QPalette::WindowText, QColor(0xec, 0xec, 0xec));
    palette.setColor(QPalette::Base, QColor(0x2a, 0x2a, 0x2a));
    palette.setColor(QPalette::AlternateBase, QColor(0x32, 0x32, 0x32));
    palette.setColor(QPalette::Text, QColor(0xec, 0xec, 0xec));
    palette.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
    palette.setColor(QPalette::ButtonText, QColor(0xec, 0xec, 0xec));
    palette.setColor(QPalette::Highlight, QColor(0x0a, 0x84, 0xff));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::PlaceholderText, QColor(0x8e, 0x8e, 0x93));
    palette.setColor(QPalette::Mid, QColor(0x48, 0x48, 0x4a));
    palette.setColor(QPalette::Light, QColor(0x50, 0x50, 0x50));
    palette.setColor(QPalette::Dark, QColor(0x10, 0x10, 0x10));
    return palette;
}

PaletteScope::PaletteScope(const QPalette& palette)
    : m_previous(QApplication::palette())
{
    QApplication::setPalette(palette);
}

PaletteScope::~PaletteScope()
{
    QApplication::setPalette(m_previous);
}

bool grabShowsSomething(QWidget& widget, const QSize& size, const QString& name)
{
    if (size.isValid())
        widget.resize(size);
    widget.show();
    QApplication::processEvents();
    const QImage image = widget.grab().toImage();
    const QString folder = QStringLiteral(CORVANE_GRAB_DIR);
    QDir().mkpath(folder);
    if (!image.save(QDir(folder).filePath(name + QStringLiteral(".png"))))
        return false;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3) {
            if (image.pixel(x, y) != first)
                return true;
        }
    }
    return false;
}

QAbstractButton* buttonNamed(const QMessageBox& box, const QString& text)
{
    for (QAbstractButton* candidate : box.buttons()) {
        if (candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

void closeWindows()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
