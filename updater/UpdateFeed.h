#pragma once

#include "updater/Version.h"

#include <QByteArray>
#include <QUrl>

#include <optional>

namespace updater {

// The newest release as the update feed announces it: a JSON object
// {"version": "2.4.0", "download_page": "https://…"}; other keys are ignored.
struct UpdateFeed {
    Version version;
    // Where the user downloads the release: https, or http to a loopback host.
    QUrl downloadPage;

    // None when the document is not such an object or a value is missing or not valid.
    static std::optional<UpdateFeed> fromJson(const QByteArray& document);
};

} // namespace updater
