#pragma once

#include "updater/UpdateFeed.h"
#include "updater/Version.h"

#include <optional>

namespace updater {

// How one check for updates ended.
struct UpdateCheckOutcome {
    enum class Kind {
        // The feed is trusted and announces a newer version than the running one.
        updateAvailable,
        // The feed is trusted and announces this version or an older one.
        upToDate,
        // Nothing is known: see `failure`.
        failed,
    };
    enum class Failure {
        // No usable configuration beside the plug-in.
        notConfigured,
        // No feed: no connection, a timeout, or an HTTP error status.
        unreachable,
        // The feed's server has a certificate that is not trusted.
        untrustedServer,
        // The feed came but is unsigned, wrongly signed, too large or not a valid feed.
        unverified,
    };

    Kind kind = Kind::failed;
    // The running version.
    Version current;
    // The trusted feed; set unless the check failed.
    std::optional<UpdateFeed> feed;
    Failure failure = Failure::notConfigured;

    static UpdateCheckOutcome failedWith(Failure failure, const Version& current)
    {
        return {Kind::failed, current, std::nullopt, failure};
    }
};

} // namespace updater
