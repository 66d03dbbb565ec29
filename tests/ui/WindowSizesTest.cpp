// The window at every size it allows: whatever it shows (the phone alone or beside the office console,
// with a call or without), every button it shows can be reached, inside the window or inside what a
// scroll area can scroll into view.
#include "Screens.h"
#include "ShellScreens.h"

#include "Corvane/app/UpdatePluginHost.h"
#include "Corvane/ui/MainWindow.h"
#include "Corvane/ui/RootView.h"
#include "Corvane/ui/WindowFit.h"

#include "Corvane/office/Board.h"

#include <QAbstractButton>
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace {

// The part of a scroll area's content that scrolling can bring into its viewport, in the content's
// coordinates.
QRect reachableContent(const QScrollArea& area)
{
    const QSize viewport = area.viewport()->size();
    const int across = area.horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff
        ? 0
        : area.horizontalScrollBar()->maximum();
    const int down
        = area.verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff ? 0 : area.verticalScrollBar()->maximum();
    return QRect(QPoint(0, 0), viewport + QSize(across, down));
}

// Why `button` cannot be reached in `window`: the first widget on its way up that cuts it off; none
// when it can be reached.
std::optional<QString> whyUnreachable(const QAbstractButton& button, const QWidget& window)
{
    QRect rect = button.geometry();
    for (const QWidget* holder = button.parentWidget(); holder; holder = holder->parentWidget()) {
        const auto* area
            = holder->parentWidget() ? qobject_cast<const QScrollArea*>(holder->parentWidget()) : nullptr;
        if (area && holder == area->viewport()) {
            // `rect` is in the viewport's coordinates, which move with the scrolling.
            const QRect inContent = rect.translated(-area->widget()->pos());
            if (!reachableContent(*area).contains(inContent))
                return QStringLiteral("out of reach of the scroll area %1").arg(area->objectName());
            // Scrolled into view, the button sits in the viewport as far up and left as it must.
            const QSize shown = rect.size().boundedTo(holder->size());
            rect = QRect(QPoint(std::clamp(rect.x(), 0, holder->width() - shown.width()),
                             std::clamp(rect.y(), 0, holder->height() - shown.height())),
                shown);
        } else if (!holder->rect().contains(rect)) {
            return QStringLiteral("cut off by %1 (%2)")
                .arg(QString::fromLatin1(holder->metaObject()->className()), holder->objectName());
        }
        if (holder == &window)
            return std::nullopt;
        rect.translate(holder->pos());
    }
    return QStringLiteral("not in the window");
}

QString nameOf(const QAbstractButton& button)
{
    return button.text().isEmpty() ? button.accessibleName() : button.text();
}

class WindowAtEverySize : public ShellOnSimulator {
protected:
    void SetUp() override
    {
        ShellOnSimulator::SetUp();
        window = std::make_unique<corvane::ui::MainWindow>(*model, updates);
        window->show();
        linkReady();
    }

    void TearDown() override
    {
        window.reset();
        ShellOnSimulator::TearDown();
    }

    // The widths the window allows, from its minimum up in steps, with the largest and the edges where
    // the linked screen changes its arrangement.
    std::vector<int> widths() const
    {
        std::vector<int> widths;
        const int least = window->minimumWidth();
        const int most = window->maximumWidth();
        for (int width = least; width < most; width += width < 1000 ? 15 : 100)
            widths.push_back(width);
        for (const int edge : {859, 860, most})
            if (edge >= least && edge <= most)
                widths.push_back(edge);
        return widths;
    }

    std::vector<int> heights() const { return {window->minimumHeight(), 720, window->maximumHeight()}; }

    // Walks the sizes and reports each button that cannot be reached at one of them.
    void everyButtonIsReachable(const char* what)
    {
        SCOPED_TRACE(what);
        for (const int height : heights()) {
            for (const int width : widths()) {
                window->resize(width, height);
                // Layouts pass their requests up one level a turn; the console may have changed too
                // (it polls in real time).
                for (int turn = 0; turn < 10; ++turn)
                    QApplication::processEvents();
                ASSERT_EQ(window->size(), QSize(width, height));
                int buttons = 0;
                for (const QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
                    if (!button->isVisible())
                        continue;
                    ++buttons;
                    if (const std::optional<QString> why = whyUnreachable(*button, *window))
                        ADD_FAILURE() << what << " at " << width << " x " << height << ": \""
                                      << nameOf(*button).toStdString() << "\" " << why->toStdString();
                }
                ASSERT_GT(buttons, 0) << "nothing on show at " << width << " x " << height;
            }
        }
    }

    QTemporaryDir noPlugin;
    UpdatePluginHost updates {noPlugin.path()};
    std::unique_ptr<corvane::ui::MainWindow> window;
};

TEST_F(WindowAtEverySize, EveryButtonCanBeReachedWithTheConsoleAndWithout)
{
    ASSERT_TRUE(waitFor([this]() { return model->board().console() && model->mailbox().voicemail(); }));
    // The console brings "Answer" and "Pick up" once it knows the app's phone is ready.
    ASSERT_TRUE(waitFor([this]() {
        timers->advance(corvane::Board::period.count());
        return model->board().console()->mine.hasPhone;
    }));
    // The window has widened for the console.
    ASSERT_TRUE(
        QTest::qWaitFor([this]() { return window->width() >= corvane::ui::WindowFit::wideMinimum.width(); }));
    everyButtonIsReachable("with the console");
    const QUuid ringing = ringIn();
    everyButtonIsReachable("with the console and a call ringing");
    byeFromGateway(ringing);
    ASSERT_TRUE(waitFor([this]() { return !model->phone().call(); }));
    activeCall();
    everyButtonIsReachable("with the console and a call");

    office.setConsoleOffered(false);
    model->board().stop();
    ASSERT_TRUE(QTest::qWaitFor([this]() { return window->width() <= corvane::ui::WindowFit::narrowWidth; }));
    everyButtonIsReachable("without the console, with a call");
    model->phone().hangUp();
    ASSERT_TRUE(waitFor([this]() { return !model->phone().call(); }));
    everyButtonIsReachable("without the console");
}

TEST_F(WindowAtEverySize, GrabsOfTheNarrowestWindowInLightAndDark)
{
    ASSERT_TRUE(waitFor([this]() { return model->board().console() && model->mailbox().voicemail(); }));
    ASSERT_TRUE(waitFor([this]() {
        timers->advance(corvane::Board::period.count());
        return model->board().console()->mine.hasPhone;
    }));
    window.reset();
    const auto grab = [this](const QString& name) {
        for (const bool dark : {false, true}) {
            PaletteScope scope(dark ? screens::darkPalette() : screens::lightPalette());
            corvane::ui::MainWindow shown(*model, updates);
            shown.resize(shown.minimumWidth(), shown.maximumHeight());
            shown.show();
            for (int turn = 0; turn < 10; ++turn)
                QApplication::processEvents();
            EXPECT_TRUE(grabSettled(shown, shown.size(), name + (dark ? "-dark" : "-light")));
        }
    };
    grab(QStringLiteral("window-narrowest-console"));
    activeCall();
    grab(QStringLiteral("window-narrowest-console-call"));
}

} // namespace
