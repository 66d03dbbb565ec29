#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace kit {

// What links a device to a server: the server's base URL and a one-time enrolment secret, from an
// opened "corvane://enroll?server=...&token=..." link or from what the user typed.
struct EnrollmentLink {
    // Secrets that begin with this prefix are enrolment tokens (from links); any other secret is a code
    // the user typed. Agreed with the server; compared exactly.
    static constexpr char tokenPrefix[] = "enr_";

    // The server's base URL as text: lower-case scheme, the host as it was given, the port; nothing else.
    QString server;
    // Never empty.
    QString secret;

    // From an opened link; none for anything that is not a valid enrolment link.
    static std::optional<EnrollmentLink> fromUrl(const QUrl& url);
    // From the link screen's server address and code; none when either is unusable.
    static std::optional<EnrollmentLink> fromTyped(const QString& server, const QString& code);

    // A server address as typed or linked, made a base URL: https:// assumed when no scheme is given;
    // https for any host, http for loopback hosts only; path, query, fragment and user dropped.
    static std::optional<QString> normalizedServer(const QString& text);

    bool secretIsToken() const;

    friend bool operator==(const EnrollmentLink& a, const EnrollmentLink& b);
};

} // namespace kit
