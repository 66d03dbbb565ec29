#pragma once

#include <Halyard/diagnostics/CallReportPayload.h>
#include <Halyard/diagnostics/PendingCallReportUpload.h>
#include <Halyard/diagnostics/PendingReportFolder.h>
#include <Halyard/time/Clock.h>
#include <Halyard/time/TimerFactory.h>

#include <QHash>
#include <QList>
#include <QNetworkRequest>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QThread;

namespace halyard {

// Delivers call-report chunks for the whole process: writes them to the pending folder, then sends
// the pending files one at a time, oldest first, whichever call wrote them, retrying a chunk a few
// times with growing waits. A file goes when the server takes it (2xx) or refuses it for good (4xx),
// or when it can't be read or sent safely; any other failure (a 5xx, a refused connection, a name
// that doesn't resolve, a TLS failure) keeps it for a later replay, up to a bounded number of failed
// replays. A replay goes past a chunk that failed, and past the other chunks for an endpoint that
// did not answer at all, so that one unreachable host holds back no report for another.
//
// Lives on the main thread; its file work runs on its own worker thread and hands the results back.
// Outcomes are only logged: nothing reaches the call or the application.
class CallReportUploader : public QObject {
public:
    enum class UploadOutcome { delivered, retryLater, discard };

    struct Settings {
        QString folder;
        // The host of the production signalling server, for a signalling URL without one.
        QString fallbackHost;
        PendingReportFolder::Limits limits = {};
        int maxRetryAttempts = 3;
        double retryBaseDelay = 1.0; // seconds; doubles with every further attempt
        // Failed replays of one file before it is given up.
        int maxFailedReplays = 5;
        std::shared_ptr<TimerFactory> timers = TimerFactory::system();
        std::shared_ptr<Clock> clock = Clock::system();
    };

    // "ZuzidaCallReports" in the user's data folder; the deployment's production signalling host.
    static Settings defaultSettings();
    // The process's uploader, made with the default settings on first use (on the main thread).
    static std::shared_ptr<CallReportUploader> shared();

    explicit CallReportUploader(Settings settings);
    ~CallReportUploader() override;
    CallReportUploader(const CallReportUploader&) = delete;
    CallReportUploader& operator=(const CallReportUploader&) = delete;

    const Settings& settings() const { return m_settings; }

    // Writes the chunks, in order, each under a new pending file name. Then `persisted` runs on this
    // thread with whether all were written and, when they were, a replay starts.
    void persist(QList<PendingCallReportUpload> uploads, std::function<void(bool)> persisted);
    // The same for a whole payload, encoded on the worker thread (a full report takes tens of
    // milliseconds): its log block bounded, split into chunks when large, each chunk written as
    // `upload` with its index and body. A payload that can't be encoded is written not at all.
    void persist(
        CallReportPayload payload, PendingCallReportUpload upload, std::function<void(bool)> persisted);
    // Sends each pending file once, oldest first, until every one is sent, given up or kept for a
    // later replay. Does nothing while a replay runs: the chunk in flight starts the next one itself.
    void replay();

    bool isReplaying() const { return m_isReplaying; }

private:
    struct FoundFile {
        QString name = {};
        std::optional<QByteArray> bytes = std::nullopt;
        QString error = {};
    };
    // What the worker did with a payload or its chunks.
    struct Written {
        std::optional<QString> encodingError = std::nullopt;
        qsizetype droppedLogs = 0;
        qsizetype chunks = 0;
        std::optional<QString> error = std::nullopt;
        int count = 0;
        int pruned = 0;
    };
    struct Attempt {
        QNetworkRequest request = {};
        QByteArray body = {};
        int number = 1;
        int lastStatus = 0;
    };

    // On the worker thread: writes the uploads, each under a new name, and prunes the folder.
    static Written write(const PendingReportFolder& folder, const QList<PendingCallReportUpload>& uploads,
        const QDateTime& now);
    void persistedThen(const Written& written, const std::function<void(bool)>& persisted);
    // Runs `work` on the worker thread and `then` with its result on this thread.
    template <typename Result> void onWorker(std::function<Result()> work, std::function<void(Result)> then);
    void takeNextFile();
    void handleFile(const std::optional<FoundFile>& found, int pruned);
    void discardAndContinue(const QString& name, const QString& line);
    void upload(const QString& name, Attempt attempt);
    void retryOrGiveUp(const QString& name, Attempt attempt, int status, bool transportError);
    void handleOutcome(const QString& name, UploadOutcome outcome, const Attempt& attempt);
    void endReplay();
    void removeThen(const QString& name, std::function<void()> then);
    void logPruned(int pruned);

    Settings m_settings;
    PendingReportFolder m_folder;
    std::unique_ptr<QThread> m_worker;
    QObject* m_workerContext = nullptr;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<ScheduledTimer> m_retryTimer;
    bool m_isReplaying = false;
    // Files that could not be deleted: passed over for the rest of the process, so no replay loops.
    QSet<QString> m_undeletable;
    QHash<QString, int> m_failedReplays;
    // This replay's files kept for a later one, and its endpoints that gave no HTTP answer.
    QSet<QString> m_keptForLater;
    QSet<QString> m_unanswering;
};

} // namespace halyard
