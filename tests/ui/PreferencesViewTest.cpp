// The preferences sheet: its rows, closing it, and unlinking after the confirmation.
#include "OfficeServers.h"
#include "Screens.h"
#include "ShellScreens.h"

#include "Corvane/ui/PreferencesView.h"
#include "Corvane/ui/Question.h"

#include "support/QtPrinters.h"
#include "support/RunTask.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using corvane::ui::PreferencesView;

namespace {

// A label that is missing and one that is hidden read alike, as "(hidden)".
QString shownText(const QWidget& sheet, const char* name)
{
    const auto* label = sheet.findChild<QLabel*>(QString::fromLatin1(name));
    return label && label->isVisible() ? label->text() : QStringLiteral("(hidden)");
}

// Looked up by object name; null if the sheet has no such button.
QPushButton* button(const QWidget& sheet, const char* name)
{
    return sheet.findChild<QPushButton*>(QString::fromLatin1(name));
}

} // namespace

TEST_F(ShellOnSimulator, PreferencesShowTheDeviceOnceTheProfileIsThere)
{
    linkByCode();
    // Copied before the sheet exists, to feed setLinked later.
    const kit::Me me = *model->state().me;
    QWidget window;
    window.show();
    // Built without a profile, so extension and name stay hidden until setLinked supplies one.
    PreferencesView sheet(*model, model->state().server, std::nullopt, &window);
    sheet.open();
    EXPECT_EQ(shownText(sheet, "extension"), QStringLiteral("(hidden)"));
    EXPECT_EQ(shownText(sheet, "name"), QStringLiteral("(hidden)"));
    EXPECT_EQ(shownText(sheet, "server"), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(shownText(sheet, "version"), corvane::AppModel::versionString());
    // The version can be selected with the mouse; the server cannot.
    EXPECT_TRUE(sheet.findChild<QLabel*>(QStringLiteral("version"))->textInteractionFlags()
        & Qt::TextSelectableByMouse);
    EXPECT_FALSE(sheet.findChild<QLabel*>(QStringLiteral("server"))->textInteractionFlags()
        & Qt::TextSelectableByMouse);

    sheet.setLinked(model->state().server, me);
    // The extension row is the number, a space, then the display name.
    EXPECT_EQ(shownText(sheet, "extension"), me.extension.number + " " + me.extension.displayName);
    EXPECT_EQ(shownText(sheet, "name"), me.device.label);

    // A server without a host shows whole.
    sheet.setLinked(QUrl(QStringLiteral("urn:pbx:7")), me);
    EXPECT_EQ(shownText(sheet, "server"), QStringLiteral("urn:pbx:7"));

    // Return closes it, changing nothing.
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_TRUE(model->state().isLinked());
}

TEST_F(ShellOnSimulator, UnlinkAsksFirstThenClosesTheSheetBeforeUnlinking)
{
    linkByCode();
    QWidget window;
    window.show();
    auto* sheet = new PreferencesView(*model, model->state().server, model->state().me, &window);
    // Closing deletes the sheet, which is why the unlink below is watched through a QPointer.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();

    // Dismissing the question leaves the sheet open and the device linked.
    QTest::mouseClick(button(*sheet, "unlink"), Qt::LeftButton);
    // Non-null only while the question is open.
    QDialog* confirmation = sheet->confirmation();
    ASSERT_NE(confirmation, nullptr);
    const QStringList texts = screens::visibleTexts(*confirmation);
    EXPECT_TRUE(texts.contains(QStringLiteral("Unlink this device?")));
    EXPECT_TRUE(
        texts.contains(QStringLiteral("It stops working with your extension until it is linked again.")));
    // Wide enough for its title, in the title bar too; the destructive action is not the default, so
    // Return cancels.
    EXPECT_GE(confirmation->width(),
        confirmation->fontMetrics().horizontalAdvance(confirmation->windowTitle()) + 120);
    const QList<QAbstractButton*> unlink = screens::buttonsNamed(*confirmation, QStringLiteral("Unlink"));
    ASSERT_EQ(unlink.size(), 1);
    EXPECT_FALSE(qobject_cast<QPushButton*>(unlink.first())->isDefault());
    QTest::keyClick(confirmation, Qt::Key_Return);
    // Runs the pending deleteLater, after which confirmation() is null again.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(sheet->confirmation(), nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(model->state().isLinked());

    // Becomes null once the sheet deletes itself on closing.
    QPointer<PreferencesView> open(sheet);
    QTest::mouseClick(button(*sheet, "unlink"), Qt::LeftButton);
    QTest::mouseClick(
        screens::buttonsNamed(*sheet->confirmation(), QStringLiteral("Unlink")).value(0), Qt::LeftButton);
    // The sheet is gone while the server is still being told.
    EXPECT_TRUE(open.isNull() || !open->isVisible());
    // Busy and still linked while the server is told; the state turns unlinked only when that is
    // done.
    EXPECT_TRUE(model->busy());
    EXPECT_TRUE(model->state().isLinked());
    ASSERT_TRUE(QTest::qWaitFor([this]() { return model->state() == corvane::AppModel::State::unlinked(); }));
    EXPECT_EQ(model->problem(), std::nullopt);
    // No problem was reported, and the simulator's device list is back to devicesBefore entries.
    EXPECT_EQ(pbx.devices().size(), devicesBefore);
}

TEST(PreferencesViewTest, UnlinkIsDisabledWhileTheModelIsBusy)
{
    // Nothing can reach the model's client.
    corvane::AppModel model(unreachableClient(), std::make_shared<FakeNotifier>(), quietPhone());
    const QUrl server(model.client()->currentLink()->server);
    QWidget window;
    window.show();
    PreferencesView sheet(model, server, std::nullopt, &window);
    sheet.open();
    EXPECT_TRUE(button(sheet, "unlink")->isEnabled());
    // While this start is pending the model is busy and Unlink is disabled, yet Done still closes
    // the sheet.
    auto starting = model.start();
    EXPECT_FALSE(button(sheet, "unlink")->isEnabled());
    QTest::mouseClick(button(sheet, "done"), Qt::LeftButton);
    EXPECT_FALSE(sheet.isVisible());
    support::run(std::move(starting));
    // Enabled again once the start has been run.
    EXPECT_TRUE(button(sheet, "unlink")->isEnabled());
}

TEST_F(ShellOnSimulator, PreferencesLookRightInLightAndDark)
{
    linkByCode();
    for (const bool dark : {false, true}) {
        // PaletteScope applies the palette for this pass only.
        PaletteScope scope(dark ? screens::darkPalette() : screens::lightPalette());
        // No parent, so the grab shows the sheet alone; its width is at least 380.
        PreferencesView sheet(*model, model->state().server, model->state().me, nullptr);
        EXPECT_TRUE(grabSettled(
            sheet, sheet.sizeHint().expandedTo({380, 0}), dark ? "preferences-dark" : "preferences-light"));
        // Opens the question directly, without a click, so it can be grabbed, then closes it
        // before the next palette.
        sheet.confirmUnlink();
        ASSERT_NE(sheet.confirmation(), nullptr);
        EXPECT_TRUE(grabSettled(*sheet.confirmation(), sheet.confirmation()->size(),
            dark ? "unlink-question-dark" : "unlink-question-light"));
        sheet.confirmation()->close();
    }
}
