/*
 * Keeps the desktop's audio inputs and outputs in a list fed by GStreamer's device monitor and
 * tells a listener of each change. start() makes the monitor, installs a sync handler on its bus
 * and seeds the list from the devices already there. The handler runs on whichever thread posts a
 * message, describes the device and queues the result to the thread that built the watcher, where
 * apply() edits the list and calls the listener. It reaches the state only through a weak pointer,
 * so changes queued after the watcher's end are dropped.
 */
#include <Halyard/gst/GstAudioDeviceWatcher.h>

#include <Halyard/gst/GstPeerConnectionFactory.h>
#include <Halyard/log/Logger.h>
#include <Halyard/rtc/AudioSessionRoute.h>

#include <QAbstractEventDispatcher>
#include <QThread>

#include <gst/gst.h>

namespace halyard {

namespace {

QString stringProperty(const GstStructure* properties, std::initializer_list<const char*> keys)
{
    // The first key that has a value wins, lower-cased; without properties or any of the keys the
    // result is empty.
    for (const char* key : keys) {
        if (const gchar* value = properties ? gst_structure_get_string(properties, key) : nullptr)
            return QString::fromUtf8(value).toLower();
    }
    return {};
}

// The kind of port a device is, from what the sound server says of it.
QString portTypeOf(const GstStructure* properties, const QString& name, AudioDevice::Direction direction)
{
    const QString formFactor = stringProperty(properties, {"device.form_factor", "device.form-factor"});
    const QString bus = stringProperty(properties, {"device.bus"});
    const bool output = direction == AudioDevice::Direction::output;
    // A Bluetooth output is A2DP unless it is a headset or hands-free, and every Bluetooth input
    // is HFP: a "headphone" output gives A2DP, a "headset" one HFP.
    if (bus == QLatin1String("bluetooth"))
        return QString::fromLatin1(
            output && formFactor != QLatin1String("headset") && formFactor != QLatin1String("hands-free")
                ? AudioSessionPort::bluetoothA2DP
                : AudioSessionPort::bluetoothHFP);
    if (bus == QLatin1String("usb"))
        return QString::fromLatin1(AudioSessionPort::usbAudio);
    // Inputs stop here: a headset form factor gives a headset mic, "hifi" a line in, anything else
    // the built-in mic.
    if (!output)
        return QString::fromLatin1(formFactor == QLatin1String("headset") ? AudioSessionPort::headsetMic
                : formFactor == QLatin1String("hifi")                     ? AudioSessionPort::lineIn
                                                                          : AudioSessionPort::builtInMic);
    if (name.contains(QLatin1String("hdmi"), Qt::CaseInsensitive) || formFactor == QLatin1String("tv"))
        return QString::fromLatin1(AudioSessionPort::hdmi);
    if (formFactor == QLatin1String("headphone") || formFactor == QLatin1String("headset"))
        return QString::fromLatin1(AudioSessionPort::headphones);
    if (formFactor == QLatin1String("handset"))
        return QString::fromLatin1(AudioSessionPort::builtInReceiver);
    if (formFactor == QLatin1String("hifi") || formFactor == QLatin1String("car"))
        return QString::fromLatin1(AudioSessionPort::lineOut);
    // An output that matches no other kind, including one with no properties, is taken for the
    // built-in speaker, which is what the session's speaker override looks for.
    return QString::fromLatin1(AudioSessionPort::builtInSpeaker);
}

// A device's own name at the sound server where the provider tells it, else its name for people.
QString uidOf(GstDevice* device, const GstStructure* properties, const QString& name)
{
    // internal-name is read only where the device's class declares it, since g_object_get on a
    // missing property fails with a warning; an empty name falls through.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(device), "internal-name")) {
        gchar* internal = nullptr;
        g_object_get(device, "internal-name", &internal, nullptr);
        const QString uid = QString::fromUtf8(internal);
        g_free(internal);
        if (!uid.isEmpty())
            return uid;
    }
    if (const gchar* node = properties ? gst_structure_get_string(properties, "node.name") : nullptr)
        return QString::fromUtf8(node);
    return name;
}

struct DeviceUnref {
    void operator()(GstDevice* device) const { gst_object_unref(device); }
};
using DevicePtr = std::unique_ptr<GstDevice, DeviceUnref>;

struct Entry {
    AudioDevice device;
    // A shared reference, so the copies made in the list and in queued calls hold the device once
    // and release it with the last copy.
    std::shared_ptr<GstDevice> gst;
};

std::optional<Entry> describe(GstDevice* device)
{
    gchar* deviceClass = gst_device_get_device_class(device);
    const QString klass = QString::fromUtf8(deviceClass);
    g_free(deviceClass);
    // An Audio/Sink class is an output, an Audio/Source one an input, and anything else is not
    // listed.
    const bool output = klass.contains(QLatin1String("Audio/Sink"));
    if (!output && !klass.contains(QLatin1String("Audio/Source")))
        return std::nullopt;
    GstStructure* properties = gst_device_get_properties(device);
    if (stringProperty(properties, {"device.class"}) == QLatin1String("monitor")) {
        gst_structure_free(properties);
        return std::nullopt;
    }
    gchar* displayName = gst_device_get_display_name(device);
    Entry entry;
    entry.device.name = QString::fromUtf8(displayName);
    g_free(displayName);
    entry.device.direction = output ? AudioDevice::Direction::output : AudioDevice::Direction::input;
    entry.device.portType = portTypeOf(properties, entry.device.name, entry.device.direction);
    entry.device.uid = uidOf(device, properties, entry.device.name);
    gboolean isDefault = FALSE;
    entry.device.isDefault
        = properties && gst_structure_get_boolean(properties, "is-default", &isDefault) && isDefault;
    if (properties)
        gst_structure_free(properties);
    entry.gst = std::shared_ptr<GstDevice>(
        GST_DEVICE(gst_object_ref(device)), [](GstDevice* held) { gst_object_unref(held); });
    return entry;
}

} // namespace

struct GstAudioDeviceWatcher::Impl : std::enable_shared_from_this<Impl> {
    GstDeviceMonitor* monitor = nullptr;
    QObject* thread = nullptr;
    Listener listener;
    QList<Entry> entries;

    // For a change, the entry under the replaced device's uid is dropped, since the new uid may
    // differ; adds and removals match the device's own uid, so an add of a listed uid replaces
    // that entry rather than doubling it.
    void apply(AudioDeviceWatcher::Change change, Entry entry, const QString& replacedUid)
    {
        const QString uid = change == Change::changed ? replacedUid : entry.device.uid;
        entries.removeIf([&uid](const Entry& held) { return held.device.uid == uid; });
        if (change != Change::removed)
            entries.append(entry);
        if (listener)
            listener(change, entry.device);
    }

    static GstBusSyncReply onBusMessage(GstBus*, GstMessage* message, gpointer data)
    {
        // The weak pointer is copied out of the user data, which the bus frees when the handler is
        // removed.
        const std::weak_ptr<Impl> weak = *static_cast<std::weak_ptr<Impl>*>(data);
        GstDevice* device = nullptr;
        GstDevice* replaced = nullptr;
        Change change = Change::added;
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_DEVICE_ADDED:
            gst_message_parse_device_added(message, &device);
            break;
        case GST_MESSAGE_DEVICE_REMOVED:
            gst_message_parse_device_removed(message, &device);
            change = Change::removed;
            break;
        case GST_MESSAGE_DEVICE_CHANGED:
            gst_message_parse_device_changed(message, &device, &replaced);
            change = Change::changed;
            break;
        default:
            break;
        }
        // The parsers hand over references; these holders release them on every path, and a null
        // one releases nothing.
        const DevicePtr held(device);
        const DevicePtr heldReplaced(replaced);
        // Devices that describe() rejects, such as monitors, are never reported.
        std::optional<Entry> entry = device ? describe(device) : std::nullopt;
        const std::optional<Entry> old = replaced ? describe(replaced) : std::nullopt;
        const std::shared_ptr<Impl> self = weak.lock();
        if (entry && self) {
            QMetaObject::invokeMethod(
                self->thread,
                [weak, change, entry = std::move(*entry), oldUid = old ? old->device.uid : QString()]() {
                    if (const std::shared_ptr<Impl> live = weak.lock())
                        live->apply(change, entry, oldUid);
                },
                Qt::QueuedConnection);
        }
        // Nothing else reads the bus, so the dropped message is released here.
        gst_message_unref(message);
        return GST_BUS_DROP;
    }
};

GstAudioDeviceWatcher::GstAudioDeviceWatcher()
    : d(std::make_shared<Impl>())
{
    RTCInitializeSSL();
    // Changes are applied on this dispatcher's thread, so the list is only edited on the thread
    // that built the watcher.
    d->thread = QAbstractEventDispatcher::instance(QThread::currentThread());
}

GstAudioDeviceWatcher::~GstAudioDeviceWatcher()
{
    if (!d->monitor)
        return;
    // Stopping first ends the messages; clearing the handler then frees its weak pointer through
    // the destroy notify given in start().
    gst_device_monitor_stop(d->monitor);
    GstBus* bus = gst_device_monitor_get_bus(d->monitor);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(d->monitor);
}

void GstAudioDeviceWatcher::start(Listener listener)
{
    if (d->monitor)
        return;
    d->listener = std::move(listener);
    d->monitor = gst_device_monitor_new();
    GstCaps* raw = gst_caps_new_empty_simple("audio/x-raw");
    gst_device_monitor_add_filter(d->monitor, "Audio/Source", raw);
    gst_device_monitor_add_filter(d->monitor, "Audio/Sink", raw);
    gst_caps_unref(raw);
    GstBus* bus = gst_device_monitor_get_bus(d->monitor);
    gst_bus_set_sync_handler(bus, &Impl::onBusMessage, new std::weak_ptr<Impl>(d),
        [](gpointer data) { delete static_cast<std::weak_ptr<Impl>*>(data); });
    gst_object_unref(bus);
    // Without a provider the monitor stays and the list stays empty; the destructor still stops
    // and releases it.
    if (!gst_device_monitor_start(d->monitor)) {
        Logger::shared().warning(QStringLiteral("AudioSession:: no audio device provider could start"));
        return;
    }
    // Devices present at start are read directly; a later DEVICE_ADDED for one of them replaces
    // its entry by uid rather than adding it twice.
    GList* devices = gst_device_monitor_get_devices(d->monitor);
    for (GList* item = devices; item; item = item->next) {
        if (std::optional<Entry> entry = describe(GST_DEVICE(item->data)))
            d->entries.append(std::move(*entry));
    }
    g_list_free_full(devices, gst_object_unref);
}

QList<AudioDevice> GstAudioDeviceWatcher::devices() const
{
    QList<AudioDevice> list;
    for (const Entry& entry : std::as_const(d->entries))
        list.append(entry.device);
    return list;
}

bool GstAudioDeviceWatcher::routeOutput(GstElement* sink, const QString& uid)
{
    for (const Entry& entry : std::as_const(d->entries)) {
        // Only an output with exactly this uid qualifies; the result is false when the device
        // cannot reconfigure the sink or when no output matches.
        if (entry.device.uid == uid && entry.device.direction == AudioDevice::Direction::output)
            return gst_device_reconfigure_element(entry.gst.get(), sink);
    }
    return false;
}

} // namespace halyard
