#pragma once

typedef struct _GstElement GstElement;

namespace halyard {

class RTCPeerConnection;

// The pipeline behind a connection of the GStreamer engine, for measuring tools and tests that
// observe its elements; null for another engine's connection and once the connection is closed.
GstElement* pipelineOf(RTCPeerConnection& connection);

} // namespace halyard
