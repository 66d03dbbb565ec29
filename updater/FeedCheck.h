#pragma once

#include "updater/UpdateCheckOutcome.h"
#include "updater/UpdaterConfiguration.h"

#include <QtGlobal>

#include <functional>

class QNetworkAccessManager;
class QObject;

namespace updater {

// The most the feed and its signature may hold; anything longer is refused unread.
constexpr qint64 kFeedSizeLimit = 64 * 1024;
constexpr qint64 kSignatureSizeLimit = 1024;

// One check of the feed: GET the feed, then its detached signature (the feed's URL with ".sig" added to
// its path: base64 of the 64-byte Ed25519 signature of the feed's bytes), each with certificate checks
// on and bounded in size and time; the feed counts only when the signature verifies with the configured
// key. `done` runs once, on `context`'s thread, unless `context` is gone by then; `network` must live as
// long as `context`. Nothing is downloaded but the feed and its signature.
void checkFeed(QNetworkAccessManager& network, const UpdaterConfiguration& configuration,
    const Version& current, QObject* context, std::function<void(UpdateCheckOutcome)> done);

} // namespace updater
