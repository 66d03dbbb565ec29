/*
 * Starts GStreamer with its crash handler off; gst_init_check returns true again once GStreamer
 * runs, so callers may start it each time.
 */
#include <Halyard/gst/GStreamer.h>

#include <gst/gst.h>

namespace halyard::gstreamer {

bool start(QString* error)
{
    gst_segtrap_set_enabled(FALSE);
    GError* failure = nullptr;
    if (gst_init_check(nullptr, nullptr, &failure))
        return true;
    if (error)
        *error = QString::fromUtf8(failure ? failure->message : "GStreamer is not available");
    g_clear_error(&failure);
    return false;
}

} // namespace halyard::gstreamer
