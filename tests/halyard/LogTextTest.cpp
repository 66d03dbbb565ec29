#include <Halyard/config/IceServer.h>
#include <Halyard/log/LogText.h>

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
    };
    for (const Case& c : cases)
        EXPECT_EQ(maskCredentials(c.text), c.masked) << c.text.toStdString();
}

TEST(LogText, PrintableUrlDropsUserInfo)
{
    EXPECT_EQ(halyard::printableUrl(QUrl("turn://user:secret@turn.example.com:3478")),
        "turn://turn.example.com:3478");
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
        {{{"turn:t:3478"}, "plonkadi", "abcdefghijkl"}, {{"stun:s:3478"}, std::nullopt, std::nullopt}});
    EXPECT_EQ(text,
        "[IceServer(urls: [turn:t:3478], username: plonkadi, credential: ********), "
        "IceServer(urls: [stun:s:3478])]");
}
