// The engine's start loads the plug-ins that a call's pipeline is built from, on a thread of its own:
// the first call's main thread then waits for none of them (the codecs' take a good part of a second).
#include "EngineTestPeer.h"

#include <Halyard/gst/GstAudioCodec.h>

#include <QMutex>
#include <QMutexLocker>

#include <gst/gst.h>
#include <gtest/gtest.h>

namespace halyard::test {
namespace {

// The plug-in files GStreamer reports loaded while it lives, and those the main thread loaded.
class PluginLoads {
public:
    PluginLoads()
        : m_mainThread(g_thread_self())
    {
        gst_debug_remove_log_function(gst_debug_log_default);
        gst_debug_add_log_function(&PluginLoads::heard, this, nullptr);
        gst_debug_set_threshold_for_name("GST_PLUGIN_LOADING", GST_LEVEL_INFO);
    }
    ~PluginLoads()
    {
        gst_debug_unset_threshold_for_name("GST_PLUGIN_LOADING");
        gst_debug_remove_log_function(&PluginLoads::heard);
        gst_debug_add_log_function(gst_debug_log_default, nullptr, nullptr);
    }
    PluginLoads(const PluginLoads&) = delete;
    PluginLoads& operator=(const PluginLoads&) = delete;

    QStringList all() const
    {
        const QMutexLocker locker(&m_mutex);
        return m_all;
    }
    QStringList onMainThread() const
    {
        const QMutexLocker locker(&m_mutex);
        return m_onMainThread;
    }

private:
    // Called on whichever thread logs.
    static void heard(GstDebugCategory* category, GstDebugLevel, const gchar*, const gchar*, gint, GObject*,
        GstDebugMessage* message, gpointer data)
    {
        if (g_strcmp0(gst_debug_category_get_name(category), "GST_PLUGIN_LOADING") != 0)
            return;
        // "plugin "/…/libgstlibav.so" loaded"
        const QString text = QString::fromUtf8(gst_debug_message_get(message));
        if (!text.endsWith(QLatin1String(" loaded")))
            return;
        auto* self = static_cast<PluginLoads*>(data);
        const QMutexLocker locker(&self->m_mutex);
        self->m_all.append(text);
        if (g_thread_self() == self->m_mainThread)
            self->m_onMainThread.append(text);
    }

    GThread* const m_mainThread;
    mutable QMutex m_mutex;
    QStringList m_all;
    QStringList m_onMainThread;
};

bool isLoaded(const QString& element)
{
    GstPluginFeature* feature = gst_registry_find_feature(
        gst_registry_get(), element.toUtf8().constData(), GST_TYPE_ELEMENT_FACTORY);
    GstPlugin* plugin = feature ? gst_plugin_feature_get_plugin(feature) : nullptr;
    const bool loaded = plugin && gst_plugin_is_loaded(plugin);
    if (plugin)
        gst_object_unref(plugin);
    if (feature)
        gst_object_unref(feature);
    return loaded;
}

TEST(GstEnginePreload, TheEnginesStartLoadsTheCallsPluginsOffTheMainThread)
{
    RTCInitializeSSL();
    // What a G.722 call's pipeline used to load as it was built: webrtcbin, the filters around the
    // codec, the echo canceller, and every installed codec's encoder, decoder and RTP pieces.
    QStringList elements {QStringLiteral("webrtcbin"), QStringLiteral("audioconvert"),
        QStringLiteral("audioresample"), QStringLiteral("volume"), QStringLiteral("level"),
        QStringLiteral("webrtcdsp"), QStringLiteral("webrtcechoprobe")};
    const QList<GstAudioCodec> codecs = GstAudioCodec::installed();
    ASSERT_FALSE(codecs.isEmpty());
    EXPECT_EQ(codecs.first().encodingName, QStringLiteral("G722"));
    for (const GstAudioCodec& codec : codecs)
        elements += codec.elements;
    for (const QString& element : std::as_const(elements)) {
        if (isLoaded(element))
            GTEST_SKIP() << "an earlier test of this process loaded " << element.toStdString()
                         << ": run this test alone, as ctest does";
    }

    const PluginLoads loads;
    const auto engine = std::make_shared<GstPeerConnectionFactory>(EngineTestPeer::loopbackOptions());
    const auto missing = [&elements]() {
        QStringList names;
        for (const QString& element : std::as_const(elements)) {
            if (!isLoaded(element))
                names.append(element);
        }
        return names;
    };
    // No call is placed: the engine's start alone brings them in.
    EXPECT_TRUE(QTest::qWaitFor([&missing]() { return missing().isEmpty(); }, 20000))
        << "not loaded: " << missing().join(QStringLiteral(", ")).toStdString();
    EXPECT_FALSE(loads.all().isEmpty());
    EXPECT_TRUE(loads.onMainThread().isEmpty())
        << "loaded on the main thread: " << loads.onMainThread().join(QStringLiteral("; ")).toStdString();
}

} // namespace
} // namespace halyard::test
