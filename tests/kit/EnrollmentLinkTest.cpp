// Enrolment links and typed server addresses: what is accepted and how the server is normalised.
#include "KitPrinters.h"

#include "kit/EnrollmentLink.h"

#include <gtest/gtest.h>

using kit::EnrollmentLink;

namespace {

// One row of the typed-entry table: the server and the code as a user might type them, and the
// link expected, or none where the pair must be refused.
struct TypedCase {
    QString server;
    QString code;
    std::optional<EnrollmentLink> expected;
};

TEST(EnrollmentLink, TypedServerAndCodeAreNormalisedOrRejected)
{
    const TypedCase cases[] = {
        {" localhost:8443/admin ", " 42 ", EnrollmentLink {"https://localhost:8443", "42"}},
        {"http://127.0.0.1:8080/x", "c", EnrollmentLink {"http://127.0.0.1:8080", "c"}},
        {"http://[::1]:8080", "c", EnrollmentLink {"http://[::1]:8080", "c"}},
        {"http://LOCALHOST", "c", EnrollmentLink {"http://LOCALHOST", "c"}},
        {"HTTPS://PBX.Example.COM", "c", EnrollmentLink {"https://PBX.Example.COM", "c"}},
        {"https://user:pw@pbx.example.com:443/path?q=1#f", "c",
            EnrollmentLink {"https://pbx.example.com:443", "c"}},
        {"\n pbx.example.com\t", "c", EnrollmentLink {"https://pbx.example.com", "c"}},
        {"http://10.0.0.5", "c", std::nullopt},
        {"http://pbx.example.com", "c", std::nullopt},
        {"ftp://h", "c", std::nullopt},
        {"   ", "c", std::nullopt},
        {" \n ", "c", std::nullopt},
        {"https://", "c", std::nullopt},
        {"https://pbx.example.com:99999", "c", std::nullopt},
        {"https://pbx example.com", "c", std::nullopt},
        {"pbx.example.com", "  ", std::nullopt},
        {"pbx.example.com", "", std::nullopt},
    };
    for (const TypedCase& c : cases) {
        SCOPED_TRACE(c.server.toStdString() + " / " + c.code.toStdString());
        EXPECT_EQ(EnrollmentLink::fromTyped(c.server, c.code), c.expected);
    }
}

// One row of the link table: the link text, parsed by QUrl before fromUrl sees it, and the result
// expected.
struct LinkCase {
    QString link;
    std::optional<EnrollmentLink> expected;
};

// The rows show how links are read. Scheme and host match without regard to case, and any path,
// unknown parameters or fragment are ignored. Values are percent-decoded with a literal '+' kept
// as itself, so "a%2Bb+c" gives "a+b+c". The first token wins, but an empty first token refuses
// the link even when a later one is set. Parameter names must match exactly. The server goes
// through the typed-entry rules, so an http server that is not loopback is refused.
TEST(EnrollmentLink, LinksAreAcceptedOnlyInTheirExactForm)
{
    const LinkCase cases[] = {
        {"corvane://enroll?server=pbx.example.com&token=enr_abc",
            EnrollmentLink {"https://pbx.example.com", "enr_abc"}},
        {"CORVANE://ENROLL?server=pbx.example.com&token=enr_abc",
            EnrollmentLink {"https://pbx.example.com", "enr_abc"}},
        {"corvane://enroll/any/"
         "path?x=1&server=https%3A%2F%2Fpbx.example.com%3A8443%2Fadmin&token=a%2Bb+c#frag",
            EnrollmentLink {"https://pbx.example.com:8443", "a+b+c"}},
        {"corvane://enroll?server=http://127.0.0.1:8480&token=%20spaced%20",
            EnrollmentLink {"http://127.0.0.1:8480", " spaced "}},
        {"corvane://enroll?server=pbx.example.com&token=first&token=second",
            EnrollmentLink {"https://pbx.example.com", "first"}},
        {"corvane://enroll?server=pbx.example.com&token=&token=second", std::nullopt},
        {"corvane://enroll?Server=pbx.example.com&token=t", std::nullopt},
        {"corvane://enroll?server=pbx.example.com&Token=t", std::nullopt},
        {"corvane://enroll?server=pbx.example.com", std::nullopt},
        {"corvane://enroll?server=http://pbx.example.com&token=t", std::nullopt},
        {"corvane://enroll", std::nullopt},
        {"corvane://link?server=pbx.example.com&token=t", std::nullopt},
        {"https://enroll?server=pbx.example.com&token=t", std::nullopt},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.link.toStdString());
        EXPECT_EQ(EnrollmentLink::fromUrl(QUrl(c.link)), c.expected);
    }
}

// Comparison is exact text equality on both fields: neither the secret's case nor the host's case
// is folded.
TEST(EnrollmentLink, EqualityIsExact)
{
    const EnrollmentLink link {"https://pbx.example.com", "enr_Abc"};
    EXPECT_EQ(link, (EnrollmentLink {"https://pbx.example.com", "enr_Abc"}));
    EXPECT_NE(link, (EnrollmentLink {"https://pbx.example.com", "enr_abc"}));
    EXPECT_NE(link, (EnrollmentLink {"https://PBX.example.com", "enr_Abc"}));
}

// secretIsToken needs tokenPrefix with its exact case at the very start of the secret; a six-digit
// code is not a token.
TEST(EnrollmentLink, OnlySecretsWithTheExactPrefixAreTokens)
{
    EXPECT_TRUE((EnrollmentLink {"https://h", QString(EnrollmentLink::tokenPrefix) + "x"}.secretIsToken()));
    EXPECT_FALSE(
        (EnrollmentLink {"https://h", QString(EnrollmentLink::tokenPrefix).toUpper() + "x"}.secretIsToken()));
    EXPECT_FALSE((EnrollmentLink {"https://h", "123456"}.secretIsToken()));
}

} // namespace
