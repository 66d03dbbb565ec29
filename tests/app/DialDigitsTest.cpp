// What a typed or pasted number becomes before it reaches the gateway or the server.
#include "Corvane/phone/DialDigits.h"
#include "Corvane/phone/MicrophonePermission.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using corvane::dialDigits;
using corvane::dialSigns;

TEST(DialDigits, KeepsTheDigitsOfAnyScriptAsAsciiAndNothingElse)
{
    const struct {
        QString typed;
        QString dialled;
        QString transferTarget;
    } cases[] = {
        {"(555) 123-4567", "5551234567", "5551234567"},
        {"+44 20 7946 0958", "+442079460958", "442079460958"},
        {"*72#", "*72#", "72"},
        {"ext 1*2#3", "1*2#3", "123"},
        // Arabic-Indic, Devanagari and full-width digits are the digits they stand for.
        {QStringLiteral("٥٥٥ ١٢٣"), "555123", "555123"},
        {QStringLiteral("९१"), "91", "91"},
        {QStringLiteral("１２３"), "123", "123"},
        // Digits beyond the Basic Multilingual Plane (mathematical bold) are whole characters.
        {QStringLiteral("\U0001D7CF\U0001D7D0"), "12", "12"},
        // Numeric characters that are not decimal digits would dial a wrong number: dropped.
        {QStringLiteral("½1"), "1", "1"},
        {QStringLiteral("Ⅻ²3"), "3", "3"},
        {"call me", "", ""},
        {"", "", ""},
        // A lone half of a surrogate pair is no character at all.
        {QString(QChar(0xD835)) + QStringLiteral("7"), "7", "7"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.typed.toStdString());
        EXPECT_EQ(dialDigits(each.typed, dialSigns), each.dialled);
        EXPECT_EQ(dialDigits(each.typed), each.transferTarget);
    }
}

TEST(AudioInputPermission, AnEngineThatPlaysATestInputMayAlwaysRecord)
{
    using Input = halyard::GstEngineOptions::AudioInput;
    for (const Input input : {Input::TestTone, Input::Silence}) {
        halyard::GstEngineOptions options;
        options.audioInput = input;
        EXPECT_TRUE(corvane::AudioInputPermission(options).isGranted()) << int(input);
    }
}
