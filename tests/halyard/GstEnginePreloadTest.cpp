// The engine's start loads the plug-ins that a call's pipeline is built from, on a thread of its own:
// the first call's main thread then waits for none of them (the codecs' take a good part of a second).
// A hold keeps that loading back while the window's start-up does loading of its own.
#include "EngineTestPeer.h"

#include <Halyard/gst/GstAudioCodec.h>
#include <Halyard/gst/GstElementPreload.h>

#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QThreadPool>

#include <gst/gst.h>
#include <gtest/gtest.h>

namespace halyard::test {
namespace {

// The plug-in files GStreamer reports loaded while it lives, those the main thread loaded, and those a
// thread of the process's shared pool loaded.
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
    QStringList onSharedPool() const
    {
        const QMutexLocker locker(&m_mutex);
        return m_onSharedPool;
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
        const bool shared = QThreadPool::globalInstance()->contains(QThread::currentThread());
        const QMutexLocker locker(&self->m_mutex);
        self->m_all.append(text);
        if (g_thread_self() == self->m_mainThread)
            self->m_onMainThread.append(text);
        if (shared)
            self->m_onSharedPool.append(text);
    }

    GThread* const m_mainThread;
    mutable QMutex m_mutex;
    QStringList m_all;
    QStringList m_onMainThread;
    QStringList m_onSharedPool;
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

class GstEnginePreload : public ::testing::Test {
protected:
    void SetUp() override
    {
        RTCInitializeSSL();
        // What a G.722 call's pipeline used to load as it was built: webrtcbin, the filters around the
        // codec, the echo canceller, and every installed codec's encoder, decoder and RTP pieces.
        elements = QStringList {QStringLiteral("webrtcbin"), QStringLiteral("audioconvert"),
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
    }

    // Those of `elements` that are loaded now, or, given false, those that are not.
    QStringList elementsLoaded(bool loaded = true) const
    {
        QStringList names;
        for (const QString& element : elements) {
            if (isLoaded(element) == loaded)
                names.append(element);
        }
        return names;
    }
    // Expects them all to load in the end, off the main thread and off the process's shared pool.
    void expectAllLoadedOnTheirOwnThread(const PluginLoads& loads) const
    {
        EXPECT_TRUE(QTest::qWaitFor([this]() { return elementsLoaded(false).isEmpty(); }, 20000))
            << "not loaded: " << elementsLoaded(false).join(QStringLiteral(", ")).toStdString();
        EXPECT_FALSE(loads.all().isEmpty());
        EXPECT_TRUE(loads.onMainThread().isEmpty())
            << "loaded on the main thread: " << loads.onMainThread().join(QStringLiteral("; ")).toStdString();
        EXPECT_TRUE(loads.onSharedPool().isEmpty())
            << "loaded on the shared pool, which painting waits for: "
            << loads.onSharedPool().join(QStringLiteral("; ")).toStdString();
    }

    QStringList elements;
};

TEST_F(GstEnginePreload, TheEnginesStartLoadsTheCallsPluginsOnAThreadOfTheirOwn)
{
    const PluginLoads loads;
    const auto engine = std::make_shared<GstPeerConnectionFactory>(EngineTestPeer::loopbackOptions());
    // No call is placed: the engine's start alone brings them in.
    expectAllLoadedOnTheirOwnThread(loads);
}

TEST_F(GstEnginePreload, WhileAHoldLivesNothingLoadsAndOnceItGoesAllDoes)
{
    const PluginLoads loads;
    auto hold = std::make_unique<PreloadHold>();
    const auto engine = std::make_shared<GstPeerConnectionFactory>(EngineTestPeer::loopbackOptions());
    // Given the time that loading the first of them takes when nothing holds it.
    QTest::qWait(1000);
    EXPECT_TRUE(elementsLoaded().isEmpty())
        << "loaded while held: " << elementsLoaded().join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(preloadHeld());

    hold.reset();
    EXPECT_FALSE(preloadHeld());
    expectAllLoadedOnTheirOwnThread(loads);
}

} // namespace
} // namespace halyard::test
