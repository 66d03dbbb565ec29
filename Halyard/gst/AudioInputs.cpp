#include <Halyard/gst/AudioInputs.h>

#include <Halyard/gst/GstPeerConnectionFactory.h>

#include <gst/gst.h>

namespace halyard {

namespace {

// A sound server's "monitor" source records what an output plays, not a microphone.
bool isOutputMonitor(GstDevice* device)
{
    // The properties come back as a copy this function frees; a device without them counts as no
    // monitor, so as an input.
    GstStructure* properties = gst_device_get_properties(device);
    if (!properties)
        return false;
    const gchar* deviceClass = gst_structure_get_string(properties, "device.class");
    const bool monitor = deviceClass && g_str_equal(deviceClass, "monitor");
    gst_structure_free(properties);
    return monitor;
}

} // namespace

bool hasAudioInput(const GstEngineOptions& options)
{
    // A test tone or silence needs no device, so only the Microphone choice asks the sound server.
    if (options.audioInput != GstEngineOptions::AudioInput::Microphone)
        return true;
    RTCInitializeSSL();
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, "Audio/Source", nullptr);
    GList* devices = gst_device_monitor_get_devices(monitor);
    bool found = false;
    for (GList* each = devices; each; each = each->next)
        found = found || !isOutputMonitor(GST_DEVICE(each->data));
    g_list_free_full(devices, gst_object_unref);
    gst_object_unref(monitor);
    return found;
}

} // namespace halyard
