// The app's windows as the incoming-call notification asks about them, on Qt's offscreen desktop.
#include "Corvane/phone/AppWindows.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

TEST(DesktopWindows, TheAppIsInFrontOnlyWhileOneOfItsWindowsIsActive)
{
    corvane::DesktopWindows windows;
    EXPECT_FALSE(windows.isActive()) << "no window";

    QWidget window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    windows.requestActivation();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_TRUE(windows.isActive());
}
