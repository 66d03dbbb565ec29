#include <Halyard/config/IceServer.h>
#include <Halyard/log/LogText.h>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using halyard::maskCredentials;

TEST(LogText, MaskCredentialsHidesSecretValuesOnly)
{
    struct Case {
        QString text;
        QString masked;
    };
    const Case cases[] = {
        {R"({"params":{"login_token":"abc.def","sessid":"s"}})",
            R"({"params":{"login_token":"********","sessid":"s"}})"},
        {R"({"login":"1000","passwd":"p\"w"})", R"({"login":"1000","passwd":"********"})"},
        {R"({"userVariables":{"push_device_token":"dev"},"answered_device_token" : "x"})",
            R"({"userVariables":{"push_device_token":"********"},"answered_device_token" : "********"})"},
        {R"({"sdp":"v=0","from_push":false})", R"({"sdp":"v=0","from_push":false})"},
        {"not json", "not json"},
        // A key is known however it is written, and a value of any type is hidden.
        {R"({"pass\u0077d":"p","login":"1000"})", R"({"pass\u0077d":"********","login":"1000"})"},
        {R"({"params":{"passwd":12345,"login_token":{"a":["b"]},"x":[1]}})",
            R"({"params":{"passwd":"********","login_token":"********","x":[1]}})"},
        {R"(["passwd",{"text":"passwd"}])", R"(["passwd",{"text":"passwd"}])"},
        // Text that is not JSON: everything after the first secret key is hidden.
        {R"({"login":"1000","passwd":"secr)", R"({"login":"1000","passwd":"********")"},
        {R"(x {"answered_device_\u0074oken": "t"} {)", R"(x {"answered_device_\u0074oken":"********")"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(maskCredentials(c.text), c.masked) << c.text.toStdString();
}

TEST(LogText, MaskCredentialsHidesValuesOfAnyLength)
{
    for (const qsizetype length : {qsizetype(10), qsizetype(21'800), qsizetype(100'000)}) {
        SCOPED_TRACE(length);
        const QString secret(length, u'x');
        const QString frame
            = QStringLiteral(R"({"method":"login","params":{"passwd":"%1","login":"1000"}})").arg(secret);
        EXPECT_EQ(
            maskCredentials(frame), R"({"method":"login","params":{"passwd":"********","login":"1000"}})");
        EXPECT_FALSE(maskCredentials(frame.left(frame.size() - 30)).contains(u'x'));
    }
}

TEST(LogText, PrintableUrlDropsUserInfo)
{
    EXPECT_EQ(halyard::printableUrl(QUrl("turn://user:secret@turn.example.com:3478")),
        "turn://turn.example.com:3478");
    QUrl signalling("wss://rtc.example.com:443/socket?region=eu");
    signalling.setUserName("desk");
    signalling.setPassword("ab/c?d#e@f");
    EXPECT_EQ(halyard::printableUrl(signalling), "wss://rtc.example.com:443/socket?region=eu");
    // Parsed, the URL has no user part to guess at: an "@" later on is the path's or the query's.
    EXPECT_EQ(halyard::printableUrl(QUrl("wss://pbx/socket?contact=a@b.example")),
        "wss://pbx/socket?contact=a@b.example");
}

// ICE server URLs come as text, in the "turn:host:port" form as well as with "//", and a user part may
// hold a credential in the clear: TURN REST credentials are Base64 and often hold "/". Each text is read
// one way, by its scheme: no password is printed, and no host that the text does not name.
TEST(LogText, PrintableUrlTextLosesItsUserPartWhateverTheCredentialHolds)
{
    const std::pair<QString, QString> cases[] = {
        {"turn:alice:s3cret@turn.example.com:3478?transport=udp", "turn:turn.example.com:3478?transport=udp"},
        {"turns://alice:s3cret@turn.example.com:5349", "turns://turn.example.com:5349"},
        {"turn:alice@turn.example.com", "turn:turn.example.com"},
        {"stun:stun.example.com:3478", "stun:stun.example.com:3478"},
        {"", ""},
        // Base64 credentials of TURN REST, with "/", "+" and "=".
        {"turn:1700000000:alice:Nd3/Kq9+xw==@turn.example.com:3478?transport=udp",
            "turn:turn.example.com:3478?transport=udp"},
        {"turns://1700000000:12/ab==@turn.example.com:5349", "turns://turn.example.com:5349"},
        {"turn:alice:12/34@turn.example.com", "turn:turn.example.com"},
        // A user name with a dot and a credential of digits, then "/", "?" or "#", looks like a host and
        // a port; a STUN or TURN URL has no path and no "@" after its host, so it is no host.
        {"turn:alice.smith:12/34@turn.example.com", "turn:turn.example.com"},
        {"turns://alice.smith:12/ab==@turn.example.com:5349", "turns://turn.example.com:5349"},
        {"turn:bob.jones:99?x@turn.example.com", "turn:turn.example.com"},
        {"turn:bob.jones:99#x@turn.example.com:3478?transport=tcp",
            "turn:turn.example.com:3478?transport=tcp"},
        {"turn:turn.example.com:3478?transport=udp&x=a@b", "turn:b"},
        // "?", "#" and "@" inside the credential.
        {"turn:alice:pa?ss@turn.example.com:3478?transport=tcp", "turn:turn.example.com:3478?transport=tcp"},
        {"turn:alice:pa#ss@turn.example.com", "turn:turn.example.com"},
        {"turn:alice:p@ss@turn.example.com:3478", "turn:turn.example.com:3478"},
        {"turns://alice:a/b?c#d@[2001:db8::1]:5349", "turns://[2001:db8::1]:5349"},
        // Past a STUN or TURN host only a query is known: the scheme and the host.
        {"turn:alice:s3cret@turn.example.com:3478/x", "turn:turn.example.com:3478"},
        // No server after the "@": all of it may be secret.
        {"turn:alice:s3cret@", "turn:********"},
        {"turns://alice:s3cret@/x", "turns://********"},
        // Other URLs keep their path and query, as URL parsers read them: an "@" there is no user part,
        // whether or not the host has a dot.
        {"wss://rtc.example.com/socket?contact=a@b.example",
            "wss://rtc.example.com/socket?contact=a@b.example"},
        {"wss://pbx:443/socket?contact=a@b.example", "wss://pbx:443/socket?contact=a@b.example"},
        {"wss://pbx/socket#a@b.example", "wss://pbx/socket#a@b.example"},
        {"wss://desk:pw@rtc.example.com:443/socket?x=1", "wss://rtc.example.com:443/socket?x=1"},
        {"ws://127.0.0.1:8480", "ws://127.0.0.1:8480"},
        // Their user part ends with their authority: a credential with "/" leaves no host to print.
        {"wss://desk:pw/x@rtc.example.com", "wss://********"},
        // Neither kind of URL: nothing before an "@" is read.
        {"sip:alice@pbx.example.com", "********"},
        {"alice:s3cret@turn.example.com", "********"},
    };
    for (const auto& [url, printable] : cases) {
        SCOPED_TRACE(url.toStdString());
        EXPECT_EQ(halyard::printableUrl(url), printable);
        // What is printable stays as it is.
        EXPECT_EQ(halyard::printableUrl(printable), printable);
    }
}

TEST(LogText, DecimalTextAlwaysShowsAFraction)
{
    EXPECT_EQ(halyard::decimalText(5.0), "5.0");
    EXPECT_EQ(halyard::decimalText(60), "60.0");
    EXPECT_EQ(halyard::decimalText(0.25), "0.25");
    EXPECT_EQ(halyard::decimalText(0), "0.0");
}

TEST(LogText, DescribeIceServersMasksTheCredential)
{
    const QString text = halyard::describeIceServers(
        {{{"turn:t:3478", "turns:plonkadi:abcd/efghijkl@t:5349"}, "plonkadi", "abcd/efghijkl"},
            {{"stun:s:3478"}, std::nullopt, std::nullopt}});
    EXPECT_EQ(text,
        "[IceServer(urls: [turn:t:3478, turns:t:5349], username: plonkadi, credential: ********), "
        "IceServer(urls: [stun:s:3478])]");
}
