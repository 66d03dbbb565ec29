#pragma once

// What the app shell's screen tests share: corvane-sim's PBX with a model that talks to it, and the
// application palette for the screens a test builds.

#include "Office.h"
#include "OfficeApi.h"
#include "PbxServer.h"
#include "VoiceTokenBook.h"
#include "app/FakeNotifier.h"

#include "Corvane/app/AppModel.h"

#include <QPalette>
#include <QSize>
#include <QString>

#include <gtest/gtest.h>

#include <memory>

class QAbstractButton;
class QMessageBox;
class QWidget;

// A model whose client (not linked yet, the link kept in memory) talks to corvane-sim's PBX.
class ShellOnSimulator : public ::testing::Test {
protected:
    ShellOnSimulator();
    void SetUp() override { ASSERT_TRUE(pbx.listen()); }
    void TearDown() override;

    // Links the model with a fresh code; asserts that it ends linked with the profile.
    void linkByCode();

    VoiceTokenBook voiceTokens;
    Office office;
    PbxServer pbx {voiceTokens};
    std::shared_ptr<FakeNotifier> notifier = std::make_shared<FakeNotifier>();
    corvane::AppModel model;
};

// While it lives, new widgets take `palette` (the screens work out their colours when they are made).
class PaletteScope {
public:
    explicit PaletteScope(const QPalette& palette);
    ~PaletteScope();
    PaletteScope(const PaletteScope&) = delete;
    PaletteScope& operator=(const PaletteScope&) = delete;

private:
    QPalette m_previous;
};

// Grabs `widget` at `size` (an invalid size: the size it takes when shown) into <build>/grabs/<name>.png;
// true when the image was written and shows more than one colour.
bool grabShowsSomething(QWidget& widget, const QSize& size, const QString& name);

// Shows `widget` at `size`, lets its layouts settle, and grabs it as screens::grabShowsSomething does.
bool grabSettled(QWidget& widget, const QSize& size, const QString& name);

// The button of `box` that reads `text`; null when there is none.
QAbstractButton* buttonNamed(const QMessageBox& box, const QString& text);

// Closes every window left open and lets deferred deletes run.
void closeWindows();
