// Release versions and the feed's announcement of the newest one.
#include "updater/UpdateFeed.h"
#include "support/QtPrinters.h"
#include "updater/Version.h"

#include <gtest/gtest.h>

using updater::UpdateFeed;
using updater::Version;

namespace {

// Parses text that the test knows is valid. On a rejected string, value() throws
// std::bad_optional_access, so a bad case fails loudly instead of comparing an empty version.
Version version(const char* text)
{
    return Version::parse(text).value();
}

TEST(Version, ParsesOneToFourWholeNumbersOnly)
{
    // Each case pairs an input with the canonical text toString() must give back, or nullopt where
    // parse must refuse. "2.03.1" becoming "2.3.1" shows leading zeros are dropped. "999999999.0"
    // against "1000000000" puts each part's limit just under one billion.
    const struct {
        const char* text;
        std::optional<QString> parsed;
    } cases[] = {
        {"2", "2"},
        {"2.3", "2.3"},
        {"2.03.1", "2.3.1"},
        {"1.2.3.4", "1.2.3.4"},
        {"999999999.0", "999999999.0"},
        {"1.2.3.4.5", std::nullopt},
        {"1000000000", std::nullopt},
        {"", std::nullopt},
        {"2.", std::nullopt},
        {".2", std::nullopt},
        {"2..3", std::nullopt},
        {"-2", std::nullopt},
        {"+2", std::nullopt},
        {" 2.3", std::nullopt},
        {"2.3-beta", std::nullopt},
        {"٢.٣", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<Version> parsed = Version::parse(QString::fromUtf8(c.text));
        // Turning a parsed version into its string lets one EXPECT_EQ check both acceptance and
        // the normalised text together.
        EXPECT_EQ(parsed ? std::optional(parsed->toString()) : std::nullopt, c.parsed);
    }
}

TEST(Version, ComparesPartByPartWithMissingPartsAsZero)
{
    // Each pair must order strictly. "2.9" < "2.10" proves parts compare as numbers, not as text.
    // "1.99.99" < "2" proves the first differing part decides, whatever the lengths.
    const struct {
        const char* lower;
        const char* higher;
    } ordered[] = {
        {"2.3", "2.4"},
        {"2.9", "2.10"},
        {"2.3", "2.3.1"},
        {"1.99.99", "2"},
        {"0.1.0", "1.0"},
    };
    for (const auto& c : ordered) {
        SCOPED_TRACE(std::string(c.lower) + " < " + c.higher);
        // Checking < and > separately catches an ordering that holds in one direction only.
        EXPECT_LT(version(c.lower), version(c.higher));
        EXPECT_GT(version(c.higher), version(c.lower));
    }
    EXPECT_EQ(version("2.3"), version("2.3.0.0"));
    EXPECT_EQ(version("2.03"), version("2.3"));
}

TEST(UpdateFeed, AcceptsOnlyAVersionAndASafeDownloadPage)
{
    // A feed is kept only with a string version that parses and a download_page that is https, or
    // http to 127.0.0.1. An extra key such as "notes" is ignored. A number or "latest" as version,
    // a plain http host, file: or javascript: pages, an empty or absent page, an array at the top,
    // truncated JSON or an empty document each give nullopt.
    const struct {
        const char* document;
        std::optional<QString> version;
        QUrl page;
    } cases[] = {
        {R"({"version":"2.4","download_page":"https://corvane.example/download"})", "2.4",
            QUrl("https://corvane.example/download")},
        {R"({"version":"2.4.1","download_page":"http://127.0.0.1:8482/d","notes":"x"})", "2.4.1",
            QUrl("http://127.0.0.1:8482/d")},
        {R"({"version":"2.4","download_page":"http://corvane.example/download"})", std::nullopt, {}},
        {R"({"version":"2.4","download_page":"file:///usr/bin/corvane"})", std::nullopt, {}},
        {R"j({"version":"2.4","download_page":"javascript:alert(1)"})j", std::nullopt, {}},
        {R"({"version":"2.4","download_page":""})", std::nullopt, {}},
        {R"({"version":"2.4"})", std::nullopt, {}},
        {R"({"version":2.4,"download_page":"https://corvane.example/download"})", std::nullopt, {}},
        {R"({"version":"latest","download_page":"https://corvane.example/download"})", std::nullopt, {}},
        {R"({"download_page":"https://corvane.example/download"})", std::nullopt, {}},
        {R"([{"version":"2.4","download_page":"https://corvane.example/download"}])", std::nullopt, {}},
        {R"({"version":"2.4","download_page":"https://corvane.example/download")", std::nullopt, {}},
        {"", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        const std::optional<UpdateFeed> feed = UpdateFeed::fromJson(c.document);
        // ASSERT instead of EXPECT, because the checks below dereference c.version, which is empty
        // whenever rejection is expected.
        ASSERT_EQ(feed.has_value(), c.version.has_value());
        if (feed) {
            EXPECT_EQ(feed->version.toString(), *c.version);
            EXPECT_EQ(feed->downloadPage, c.page);
        }
    }
}

} // namespace
