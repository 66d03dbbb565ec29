#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace halyard {

// Where a call report goes, derived from the signalling server URL `host`: its scheme with "ws"
// replaced by "http" ("https" without one), its host (`fallbackHost` without one; an IPv6 address
// in brackets), its port, and the path "/call_report"; the rest of `host` is not used. None when
// `host` does not parse as a URL; the endpoint text is returned even when it does not parse itself.
std::optional<QString> callReportEndpoint(const QString& host, const QString& fallbackHost);

// Reports hold phone numbers and addresses: they go only to an https endpoint, or to http on a
// loopback host (as the deployment settings allow a ws:// signalling server only there).
bool isAllowedReportEndpoint(const QUrl& endpoint);

// A value fit for a report's request header: 1 to 128 visible ASCII characters, nothing that could
// end the header or start another (no space, CR or LF).
bool isReportHeaderToken(const QString& value);

} // namespace halyard
