// The device link's local form, the device kind, the keychain's error text and path segments.
#include "KitPrinters.h"

#include "kit/DeviceKind.h"
#include "kit/KeychainError.h"
#include "kit/LinkedDevice.h"
#include "kit/PathSegment.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using kit::LinkedDevice;

namespace {

// The encoded form is a JSON object with members "server", "deviceID" and "refreshToken" spelled
// exactly so, and the host keeps its case. Decoding the encoded bytes gives an equal link.
TEST(LinkedDevice, LocalFormKeepsTheMemberNamesAsWritten)
{
    const LinkedDevice link {"https://PBX.example.com:8443", "dev-1", "r1"};
    EXPECT_EQ(QJsonDocument::fromJson(link.encode()).object(),
        (QJsonObject {
            {"server", "https://PBX.example.com:8443"}, {"deviceID", "dev-1"}, {"refreshToken", "r1"}}));
    EXPECT_EQ(LinkedDevice::decode(link.encode()), link);
}

// decode reports any failure as none instead of throwing. Failures include a missing member,
// snake-case names, a number where text is due, a server that is not a URL, or bytes that are not
// JSON. Extra members are ignored.
TEST(LinkedDevice, AnythingButALinkDecodesAsNone)
{
    struct Case {
        QByteArray bytes;
        bool decodes;
    };
    const Case cases[] = {
        {R"({"server":"https://h","deviceID":"d","refreshToken":"r","extra":1})", true},
        {R"({"server":"https://h","refreshToken":"r"})", false},
        {R"({"server":"https://h","device_id":"d","refresh_token":"r"})", false},
        {R"({"server":"https://h","deviceID":7,"refreshToken":"r"})", false},
        {R"({"server":"not a url","deviceID":"d","refreshToken":"r"})", false},
        {"x", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.toStdString());
        EXPECT_EQ(LinkedDevice::decode(c.bytes).has_value(), c.decodes);
    }
}

// Equality includes the refresh token, so rotating the token makes a different link.
TEST(LinkedDevice, LinksDifferingOnlyInTheRefreshTokenDiffer)
{
    EXPECT_NE((LinkedDevice {"https://h", "d", "r1"}), (LinkedDevice {"https://h", "d", "r2"}));
    EXPECT_EQ((LinkedDevice {"https://h", "d", "r1"}), (LinkedDevice {"https://h", "d", "r1"}));
}

// Raw texts match case-sensitively, so "macOS" reads as none. The hash of a kind equals the hash
// of its raw text.
TEST(DeviceKind, RawValuesAreExact)
{
    EXPECT_EQ(kit::rawText(kit::DeviceKind::macos), "macos");
    EXPECT_EQ(kit::rawText(kit::DeviceKind::ios), "ios");
    EXPECT_EQ(kit::fromRawText<kit::DeviceKind>(u"ios"), kit::DeviceKind::ios);
    EXPECT_EQ(kit::fromRawText<kit::DeviceKind>(u"macOS"), std::nullopt);
    EXPECT_EQ(kit::qHash(kit::DeviceKind::ios), qHash(QStringLiteral("ios")));
}

// The message holds the status as a signed decimal. Errors compare by status, so 4 and -4 differ.
TEST(KeychainError, TextCarriesTheStatusWithItsSign)
{
    EXPECT_EQ(kit::KeychainError(-25308).message(),
        "This device's Keychain refused to keep the link (error -25308).");
    EXPECT_EQ(kit::KeychainError(0).message(), "This device's Keychain refused to keep the link (error 0).");
    EXPECT_EQ(kit::KeychainError(4), kit::KeychainError(4));
    EXPECT_NE(kit::KeychainError(4), kit::KeychainError(-4));
}

// pathSegment percent-encodes all but letters, digits and "-._~", including '/', '?', '=', '#',
// '%' and space. Non-ASCII goes as UTF-8 bytes, so "é" gives "%C3%A9". ".", ".." and the empty id
// would step within or empty the path, so they throw; "..." is an ordinary name.
TEST(PathSegment, AnIdIsExactlyOneSegment)
{
    struct Case {
        QString id;
        std::optional<QString> segment; // none: refused
    };
    const Case cases[] = {
        {"dev-1_A.b~", "dev-1_A.b~"},
        {"a/b", "a%2Fb"},
        {"../x", "..%2Fx"},
        {"q?x=1#f", "q%3Fx%3D1%23f"},
        {"50%", "50%25"},
        {"é n", "%C3%A9%20n"},
        {"...", "..."},
        {"..", std::nullopt},
        {".", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        if (c.segment)
            EXPECT_EQ(kit::pathSegment(c.id), *c.segment);
        else
            EXPECT_THROW(kit::pathSegment(c.id), kit::CorvaneError);
    }
}

} // namespace
