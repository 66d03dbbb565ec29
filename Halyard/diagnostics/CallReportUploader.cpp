/*
 * Stores call reports as pending files in a folder and uploads them one at a time over HTTP. Every
 * file operation runs on a worker thread, and all replay state stays on the uploader's own thread.
 * onWorker runs a job on the worker and hands its result back by a queued call, so the jobs here
 * copy the folder, the clock reading and their inputs instead of touching members. persist encodes
 * and writes chunks, then starts a replay, which walks the folder through takeNextFile,
 * handleFile, upload and handleOutcome, each step ending in takeNextFile until no file is left.
 */
#include <Halyard/diagnostics/CallReportUploader.h>

#include <Halyard/config/InternalConfig.h>
#include <Halyard/diagnostics/CallReportChunks.h>
#include <Halyard/diagnostics/CallReportEndpoint.h>
#include <Halyard/log/LogText.h>
#include <Halyard/log/Logger.h>

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QThread>
#include <QUuid>

#include <cmath>

namespace halyard {

namespace {

Logger& log()
{
    return Logger::shared();
}

const QString kPrefix = QStringLiteral("ZuzidaCallReportCollector: ");

QString orNil(const QByteArray& header)
{
    return header.isEmpty() ? QStringLiteral("nil") : QString::fromLatin1(header);
}

// The body of a refusal for the log, or "No response body" when there is none or it is not UTF-8.
QString bodyText(const QByteArray& body)
{
    // Stateless, so an invalid sequence anywhere in the body sets hasError and the whole body is
    // replaced rather than shown in part.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(body);
    if (body.isEmpty() || decoder.hasError())
        return QStringLiteral("No response body");
    return text;
}

QNetworkRequest makeRequest(const PendingCallReportUpload& upload, const QUrl& endpoint)
{
    QNetworkRequest request(endpoint);
    // Sixty seconds without any data aborts the transfer.
    request.setTransferTimeout(60000);
    // A report follows no redirect to another server.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    // The answer's body as it is: asked for nothing, Qt offers compressed bodies and inflates them on
    // the main thread, however large they grow.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // toLatin1 is reached only after handleFile has checked these values with unfitHeader.
    request.setRawHeader("x-call-report-id", upload.callReportId.toLatin1());
    request.setRawHeader("x-call-id", upload.callId.toLatin1());
    if (upload.voiceSdkId)
        request.setRawHeader("x-voice-sdk-id", upload.voiceSdkId->toLatin1());
    return request;
}

} // namespace

CallReportUploader::Settings CallReportUploader::defaultSettings()
{
    Settings settings;
    settings.folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/Corvane/ZuzidaCallReports");
    settings.fallbackHost = InternalConfig::defaultInstance().prodSignalingServer.host();
    return settings;
}

std::shared_ptr<CallReportUploader> CallReportUploader::shared()
{
    static std::shared_ptr<CallReportUploader> uploader;
    if (!uploader) {
        uploader = std::make_shared<CallReportUploader>(defaultSettings());
        // Its worker thread and network access end with the application, not after it.
        qAddPostRoutine([]() { uploader.reset(); });
    }
    return uploader;
}

CallReportUploader::CallReportUploader(Settings settings)
    : m_settings(std::move(settings))
    , m_folder(m_settings.folder, m_settings.limits)
    , m_worker(std::make_unique<QThread>())
    , m_workerContext(new QObject)
    , m_network(std::make_unique<QNetworkAccessManager>())
{
    m_worker->setObjectName(QStringLiteral("CallReportUploader"));
    // The context object lives on the worker, so jobs queued to it run there, and the finished
    // connection deletes it once the thread stops. m_network stays on the constructing thread,
    // where replies are handled.
    m_workerContext->moveToThread(m_worker.get());
    QObject::connect(m_worker.get(), &QThread::finished, m_workerContext, &QObject::deleteLater);
    m_worker->start();
}

CallReportUploader::~CallReportUploader()
{
    // Blocks until the worker has stopped, so no job is still working on the folder when the
    // members go away.
    m_worker->quit();
    m_worker->wait();
}

template <typename Result>
void CallReportUploader::onWorker(std::function<Result()> work, std::function<void(Result)> then)
{
    // The outer call runs work on the worker; the inner one queues then, with the result moved in,
    // back to this object's thread, so then may change members without locks.
    QMetaObject::invokeMethod(
        m_workerContext,
        [this, work = std::move(work), then = std::move(then)]() {
            Result result = work();
            QMetaObject::invokeMethod(
                this, [then, result = std::move(result)]() { then(result); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void CallReportUploader::logPruned(int pruned)
{
    if (pruned > 0)
        log().warning(kPrefix
            + QStringLiteral("Discarded %1 pending report chunk(s) beyond the folder's limits").arg(pruned));
}

// Persisting.

CallReportUploader::Written CallReportUploader::write(
    const PendingReportFolder& folder, const QList<PendingCallReportUpload>& uploads, const QDateTime& now)
{
    Written written;
    written.error = folder.prepare();
    // Each chunk is named from the same timestamp and a fresh UUID. Writing stops at the first
    // failure, and chunks written before it stay on disk and in count.
    for (qsizetype i = 0; i < uploads.size() && !written.error; ++i) {
        const QString name = uploads.at(i).fileName(now.toMSecsSinceEpoch(), QUuid::createUuid());
        written.error = folder.write(name, report::encode(uploads.at(i)));
        if (!written.error)
            ++written.count;
    }
    // Pruning runs only after every chunk is written; its count goes back for logPruned.
    if (!written.error)
        written.pruned = folder.prune(now);
    return written;
}

void CallReportUploader::persist(QList<PendingCallReportUpload> uploads, std::function<void(bool)> persisted)
{
    // The clock is read here, on the caller's thread, not on the worker.
    onWorker<Written>([folder = m_folder, uploads = std::move(uploads),
                          now = m_settings.clock->wallNow()]() { return write(folder, uploads, now); },
        [this, persisted = std::move(persisted)](
            const Written& written) { persistedThen(written, persisted); });
}

void CallReportUploader::persist(
    CallReportPayload payload, PendingCallReportUpload upload, std::function<void(bool)> persisted)
{
    onWorker<Written>(
        [folder = m_folder, payload = std::move(payload), upload = std::move(upload),
            now = m_settings.clock->wallNow()]() mutable {
            // Declared outside the try, so a failed encoding still reports how many entries were
            // cut.
            qsizetype dropped = 0;
            QList<QByteArray> chunks;
            try {
                // Every chunk repeats the log block: a large one would multiply into many large chunks.
                dropped = boundLogBlock(payload);
                chunks = encodeCallReportChunks(payload);
            } catch (const ReportEncodingError& error) {
                Written failed;
                failed.droppedLogs = dropped;
                failed.encodingError = error.description();
                return failed;
            }
            QList<PendingCallReportUpload> uploads;
            for (qsizetype i = 0; i < chunks.size(); ++i) {
                // Every chunk copies the shared upload fields and gets its own index and body.
                // Example: three encoded chunks become three uploads with chunkIndex 0, 1 and 2.
                PendingCallReportUpload chunk = upload;
                chunk.chunkIndex = i;
                chunk.body = chunks.at(i);
                uploads.append(chunk);
            }
            Written written = write(folder, uploads, now);
            written.droppedLogs = dropped;
            written.chunks = chunks.size();
            return written;
        },
        [this, persisted = std::move(persisted)](
            const Written& written) { persistedThen(written, persisted); });
}

void CallReportUploader::persistedThen(const Written& written, const std::function<void(bool)>& persisted)
{
    // Logged first, so the dropped-log warning appears even when encoding then failed.
    if (written.droppedLogs > 0)
        log().warning(kPrefix
            + QStringLiteral("Dropped %1 oldest log entries to keep the report's log block within %2 bytes")
                  .arg(written.droppedLogs)
                  .arg(kCallReportLogBlockLimit));
    if (written.encodingError) {
        log().error(kPrefix + QStringLiteral("Failed to encode payload: ") + *written.encodingError);
        persisted(false);
        return;
    }
    if (written.chunks > 1)
        log().info(kPrefix + QStringLiteral("Split report into %1 chunks").arg(written.chunks));
    if (written.error) {
        log().error(kPrefix + QStringLiteral("Failed to persist pending report: ") + *written.error);
        persisted(false);
        return;
    }
    log().info(kPrefix + QStringLiteral("Persisted %1 pending report chunk(s)").arg(written.count));
    logPruned(written.pruned);
    // Success is reported to the caller before replay starts, so the new chunks go out at once; a
    // failed persist starts no replay.
    persisted(true);
    replay();
}

// Replaying.

void CallReportUploader::replay()
{
    // A replay already running also picks up new files, since takeNextFile lists the folder afresh
    // each time.
    if (m_isReplaying)
        return;
    m_isReplaying = true;
    takeNextFile();
}

void CallReportUploader::endReplay()
{
    // m_keptForLater and m_unanswering hold only for one replay, so the next replay tries those
    // files and endpoints again; m_undeletable and m_failedReplays carry over.
    m_isReplaying = false;
    m_keptForLater.clear();
    m_unanswering.clear();
}

void CallReportUploader::takeNextFile()
{
    struct Next {
        std::optional<FoundFile> found;
        int pruned = 0;
    };
    onWorker<Next>(
        [folder = m_folder, skipped = m_undeletable + m_keptForLater, now = m_settings.clock->wallNow()]() {
            Next next;
            // A folder that cannot be prepared yields no file, which ends the replay.
            if (folder.prepare())
                return next;
            next.pruned = folder.prune(now);
            for (const QString& name : folder.pendingFiles()) {
                if (skipped.contains(name))
                    continue;
                FoundFile found {name};
                // A failed read is carried as a missing body with its error text, and handleFile
                // then discards the file.
                found.bytes = folder.read(name, &found.error);
                next.found = found;
                break;
            }
            return next;
        },
        [this](const Next& next) { handleFile(next.found, next.pruned); });
}

void CallReportUploader::handleFile(const std::optional<FoundFile>& found, int pruned)
{
    logPruned(pruned);
    if (!found) {
        endReplay();
        return;
    }
    PendingCallReportUpload pending;
    // Each failed check below removes the file and moves on to the next one, in this order:
    // unreadable JSON, an endpoint that does not parse strictly or has no scheme, an endpoint that
    // is neither https nor loopback, then an unfit header value.
    try {
        if (!found->bytes)
            throw JsonDecodingError(found->error);
        pending = report::decode<PendingCallReportUpload>(*found->bytes);
    } catch (const JsonDecodingError& error) {
        discardAndContinue(found->name,
            kPrefix + QStringLiteral("Discarding unreadable pending report: ") + error.description());
        return;
    }
    const QUrl endpoint(pending.endpoint, QUrl::StrictMode);
    if (!endpoint.isValid() || endpoint.scheme().isEmpty()) {
        discardAndContinue(
            found->name, kPrefix + QStringLiteral("Discarding pending report with invalid endpoint"));
        return;
    }
    if (!isAllowedReportEndpoint(endpoint)) {
        discardAndContinue(found->name,
            kPrefix
                + QStringLiteral(
                    "Discarding pending report with an endpoint that is neither https nor loopback"));
        return;
    }
    if (const std::optional<QString> header = pending.unfitHeader()) {
        discardAndContinue(found->name,
            kPrefix + QStringLiteral("Discarding pending report with an invalid %1 value").arg(*header));
        return;
    }
    if (m_unanswering.contains(endpoint.toString())) {
        // Its endpoint just failed to answer another chunk: it waits for a later replay, uncounted.
        m_keptForLater.insert(found->name);
        takeNextFile();
        return;
    }
    upload(found->name, Attempt {makeRequest(pending, endpoint), pending.body});
}

void CallReportUploader::discardAndContinue(const QString& name, const QString& line)
{
    log().error(line);
    removeThen(name, [this]() { takeNextFile(); });
}

void CallReportUploader::removeThen(const QString& name, std::function<void()> then)
{
    onWorker<bool>([folder = m_folder, name]() { return folder.remove(name); },
        [this, name, then = std::move(then)](bool removed) {
            // A file that could not be removed is skipped by later takeNextFile calls instead of
            // being sent again; its failed-replay count is dropped either way.
            if (!removed)
                m_undeletable.insert(name);
            m_failedReplays.remove(name);
            then();
        });
}

// One chunk on the network.

void CallReportUploader::upload(const QString& name, Attempt attempt)
{
    const QNetworkRequest& request = attempt.request;
    if (request.url().isEmpty()) {
        log().error(kPrefix + QStringLiteral("Request has no URL, skipping upload"));
        handleOutcome(name, UploadOutcome::discard, attempt);
        return;
    }
    log().info(kPrefix
        + QStringLiteral("Uploading pending report chunk (attempt %1/%2, bytes: %3, callId: %4, "
                         "callReportId: %5, voiceSdkId: %6)")
              .arg(attempt.number)
              .arg(m_settings.maxRetryAttempts)
              .arg(attempt.body.size())
              .arg(orNil(request.rawHeader("x-call-id")), orNil(request.rawHeader("x-call-report-id")),
                  orNil(request.rawHeader("x-voice-sdk-id"))));
    QNetworkReply* reply = m_network->post(request, attempt.body);
    QObject::connect(reply, &QNetworkReply::finished, this, [this, reply, name, attempt]() {
        reply->deleteLater();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // No HTTP status and no error counts as retryLater with no immediate retry; no status with
        // an error is a transport failure, recorded with status 0.
        if (!status.isValid()) {
            if (reply->error() == QNetworkReply::NoError) {
                handleOutcome(name, UploadOutcome::retryLater, attempt);
                return;
            }
            log().error(kPrefix
                + QStringLiteral("Error posting report (attempt %1): %2")
                      .arg(attempt.number)
                      .arg(reply->errorString()));
            retryOrGiveUp(name, attempt, 0, true);
            return;
        }
        const int code = status.toInt();
        if (code >= 200 && code <= 299) {
            log().info(kPrefix + QStringLiteral("Successfully posted report (status: %1)").arg(code));
            handleOutcome(name, UploadOutcome::delivered, attempt);
            return;
        }
        log().error(kPrefix
            + QStringLiteral("Failed to post report (attempt %1, status: %2, error: %3)")
                  .arg(attempt.number)
                  .arg(code)
                  .arg(bodyText(reply->readAll())));
        retryOrGiveUp(name, attempt, code, false);
    });
}

void CallReportUploader::retryOrGiveUp(const QString& name, Attempt attempt, int status, bool transportError)
{
    attempt.lastStatus = status;
    // A 4xx answer is final and the file is discarded; other answers, such as 5xx, and transport
    // failures are retried.
    if (!transportError && status >= 400 && status <= 499) {
        log().error(kPrefix + QStringLiteral("Not retrying (client error %1)").arg(status));
        handleOutcome(name, UploadOutcome::discard, attempt);
        return;
    }
    if (attempt.number < m_settings.maxRetryAttempts) {
        // Attempt n waits retryBaseDelay times 2 to the power n−1: with a base of 2, attempts 1, 2
        // and 3 are followed by waits of 2, 4 and 8 seconds.
        const double wait = m_settings.retryBaseDelay * std::pow(2.0, attempt.number - 1);
        log().warning(kPrefix
            + QStringLiteral("Retrying in %1s (attempt %2/%3)")
                  .arg(decimalText(wait))
                  .arg(attempt.number + 1)
                  .arg(m_settings.maxRetryAttempts));
        ++attempt.number;
        // The callback gets a copy of attempt whose number has already been raised.
        m_retryTimer = m_settings.timers->schedule(std::chrono::milliseconds(std::llround(wait * 1000.0)),
            [this, name, attempt]() { upload(name, attempt); });
        return;
    }
    log().error(kPrefix + QStringLiteral("All %1 upload attempts failed").arg(m_settings.maxRetryAttempts));
    // Running out of attempts does not remove the file; it waits for a later replay.
    handleOutcome(name, UploadOutcome::retryLater, attempt);
}

void CallReportUploader::handleOutcome(const QString& name, UploadOutcome outcome, const Attempt& attempt)
{
    switch (outcome) {
    case UploadOutcome::delivered:
        removeThen(name, [this]() {
            log().info(kPrefix + QStringLiteral("Removed delivered pending report chunk"));
            takeNextFile();
        });
        return;
    case UploadOutcome::discard:
        removeThen(name, [this]() {
            log().error(kPrefix + QStringLiteral("Discarded pending report after a non-retryable response"));
            takeNextFile();
        });
        return;
    case UploadOutcome::retryLater:
        // Later chunks go on; those for an endpoint that gave no answer would only fail the same way.
        m_keptForLater.insert(name);
        // Status 0 means no server answered, so handleFile holds back other chunks for that
        // endpoint for the rest of this replay.
        if (attempt.lastStatus == 0)
            m_unanswering.insert(attempt.request.url().toString());
        // Whether a server answered with a failure or none answered at all (a retired host), a
        // chunk that keeps failing is given up in the end.
        if (++m_failedReplays[name] >= m_settings.maxFailedReplays) {
            // Reached once the count hits maxFailedReplays: with a limit of 3, the third replay
            // that ends in retryLater for this file removes it, since endReplay leaves the count
            // in place.
            const int replays = m_failedReplays.value(name);
            removeThen(name, [this, replays]() {
                log().error(kPrefix
                    + QStringLiteral("Giving up on a pending report chunk after %1 failed replays")
                          .arg(replays));
                takeNextFile();
            });
            return;
        }
        log().warning(kPrefix + QStringLiteral("Keeping pending report chunk for a future replay"));
        takeNextFile();
        return;
    }
}

} // namespace halyard
