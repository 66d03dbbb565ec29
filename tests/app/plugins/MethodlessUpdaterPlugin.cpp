// A Qt plugin where the update plug-in belongs that answers none of its methods.
#include <QObject>

class MethodlessUpdaterPlugin : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.vorrel.corvane.UpdaterPlugin")
};

#include "MethodlessUpdaterPlugin.moc"
