// An update plug-in that only counts the calls it gets.
#include <QObject>

class RecordingUpdaterPlugin : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.vorrel.corvane.UpdaterPlugin")
    Q_PROPERTY(int starts MEMBER m_starts)
    Q_PROPERTY(int checks MEMBER m_checks)
public:
    Q_INVOKABLE void start() { ++m_starts; }
    Q_INVOKABLE void checkForUpdates() { ++m_checks; }
    Q_INVOKABLE bool canCheckForUpdates() const { return true; }

private:
    int m_starts = 0;
    int m_checks = 0;
};

#include "RecordingUpdaterPlugin.moc"
