#include <Halyard/gst/GstElementPreload.h>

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

} // namespace

void preloadElements(const QStringList& names)
{
    QList<QByteArray> pending;
    for (const QString& name : names)
        pending.append(name.toUtf8());
    // The global pool finishes its work before the process ends.
    QThreadPool::globalInstance()->start([pending]() {
        for (const QByteArray& name : pending)
            loadElement(name);
    });
}

} // namespace halyard
