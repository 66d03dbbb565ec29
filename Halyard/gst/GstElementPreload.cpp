#include <Halyard/gst/GstElementPreload.h>

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QThreadPool>

#include <gst/gst.h>

namespace halyard {

namespace {

void loadElement(const QByteArray& name)
{
    GstPluginFeature* feature
        = gst_registry_find_feature(gst_registry_get(), name.constData(), GST_TYPE_ELEMENT_FACTORY);
    if (!feature)
        return;
    if (GstPluginFeature* loaded = gst_plugin_feature_load(feature)) {
        // The class is made once per process, on first use; making it here too spares the first element.
        const GType type = gst_element_factory_get_element_type(GST_ELEMENT_FACTORY(loaded));
        if (type != G_TYPE_INVALID)
            g_type_class_unref(g_type_class_ref(type));
        gst_object_unref(loaded);
    }
    gst_object_unref(feature);
}

// The process's names still to load, the holds, and the one worker that loads them in turn.
class Preloader {
public:
    static Preloader& shared()
    {
        static Preloader preloader;
        return preloader;
    }

    void add(const QStringList& names)
    {
        const QMutexLocker lock(&m_mutex);
        for (const QString& name : names)
            m_pending.append(name.toUtf8());
        startWorker();
    }

    void hold()
    {
        const QMutexLocker lock(&m_mutex);
        ++m_holds;
    }

    void release()
    {
        const QMutexLocker lock(&m_mutex);
        --m_holds;
        startWorker();
    }

    bool held()
    {
        const QMutexLocker lock(&m_mutex);
        return m_holds > 0;
    }

private:
    Preloader()
    {
        m_worker.setMaxThreadCount(1);
        // A process that ends loads nothing more; a load under way ends while the application still
        // exists, as the shared pool's work does.
        qAddPostRoutine([]() { shared().finish(); });
    }
    ~Preloader() { finish(); }

    void finish()
    {
        {
            const QMutexLocker lock(&m_mutex);
            m_pending.clear();
        }
        m_worker.waitForDone();
    }

    // With the lock held.
    void startWorker()
    {
        if (m_working || m_holds > 0 || m_pending.isEmpty())
            return;
        m_working = true;
        m_worker.start([this]() { work(); });
    }

    // On the worker: one name at a time, until none is left or a hold comes.
    void work()
    {
        for (;;) {
            QByteArray name;
            {
                const QMutexLocker lock(&m_mutex);
                if (m_holds > 0 || m_pending.isEmpty()) {
                    m_working = false;
                    return;
                }
                name = m_pending.takeFirst();
            }
            loadElement(name);
        }
    }

    QMutex m_mutex;
    QList<QByteArray> m_pending;
    int m_holds = 0;
    bool m_working = false;
    QThreadPool m_worker;
};

} // namespace

void preloadElements(const QStringList& names)
{
    Preloader::shared().add(names);
}

PreloadHold::PreloadHold()
{
    Preloader::shared().hold();
}

PreloadHold::~PreloadHold()
{
    Preloader::shared().release();
}

bool preloadHeld()
{
    return Preloader::shared().held();
}

} // namespace halyard
