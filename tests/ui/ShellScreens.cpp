#include "ShellScreens.h"

#include "Screens.h"

#include "kit/MemoryTokenStore.h"
#include "kit/NetworkTransport.h"
#include "support/RunTask.h"

#include <QAbstractButton>
#include <QApplication>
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

PaletteScope::PaletteScope(const QPalette& palette)
    : m_previous(QApplication::palette())
{
    QApplication::setPalette(palette);
}

PaletteScope::~PaletteScope()
{
    QApplication::setPalette(m_previous);
}

bool grabSettled(QWidget& widget, const QSize& size, const QString& name)
{
    widget.resize(size);
    widget.show();
    QApplication::processEvents();
    return screens::grabShowsSomething(widget, size, name);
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
