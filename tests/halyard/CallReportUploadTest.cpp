// Delivering call reports: the endpoint, the chunks, the pending folder, and the uploads against the
// simulator's report endpoint on 127.0.0.1.
#include "CallReportBench.h"
#include "ReportPrinters.h"

#include <Halyard/diagnostics/CallReportChunks.h>
#include <Halyard/diagnostics/CallReportEndpoint.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace halyard;

namespace {

// The access bits of a file or folder, for owner, group and others.
QFileDevice::Permissions accessOf(const QString& path)
{
    // QFileInfo::permissions also reports bits for the current user; masking to the owner, group
    // and other bits makes the comparison the same whoever runs the test.
    return QFileInfo(path).permissions()
        & (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
            | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
            | QFileDevice::WriteOther | QFileDevice::ExeOther);
}

struct EndpointCase {
    QString host;
    std::optional<QString> expected;
};

TEST(CallReportEndpoint, ComesFromTheSignallingUrl)
{
    // Rows: ws maps to http and wss to https. The port is kept, the path, query and fragment are
    // dropped, and /call_report is appended. A host with no scheme falls back to the given host
    // over https. IPv6 hosts keep their brackets. A host containing a space yields no endpoint.
    const EndpointCase cases[] = {
        {"wss://rtc.example.com:443/path?x=1#f", "https://rtc.example.com:443/call_report"},
        {"ws://127.0.0.1:8481", "http://127.0.0.1:8481/call_report"},
        {"https://rtc.example.com", "https://rtc.example.com/call_report"},
        {"http://localhost/", "http://localhost/call_report"},
        {"rtc.example.com", "https://prod.example.net/call_report"},
        {"ws://[::1]:9000/socket", "http://[::1]:9000/call_report"},
        {"wss://[2001:db8::1]", "https://[2001:db8::1]/call_report"},
        {"ws://exa mple.com", std::nullopt},
    };
    for (const EndpointCase& c : cases) {
        SCOPED_TRACE(c.host.toStdString());
        EXPECT_EQ(callReportEndpoint(c.host, "prod.example.net"), c.expected);
    }
}

TEST(CallReportEndpoint, ReportsGoOverTlsOrToLoopbackOnly)
{
    const std::pair<const char*, bool> endpoints[] = {
        {"https://rtc.example.com/call_report", true},
        {"http://127.0.0.1:8480/call_report", true},
        {"http://[::1]:8480/call_report", true},
        {"http://localhost/call_report", true},
        {"http://rtc.example.com/call_report", false},
        {"http://10.0.0.5/call_report", false},
        {"ftp://127.0.0.1/call_report", false},
        {"https:///call_report", false},
    };
    for (const auto& [endpoint, allowed] : endpoints) {
        SCOPED_TRACE(endpoint);
        EXPECT_EQ(isAllowedReportEndpoint(QUrl(QString::fromLatin1(endpoint))), allowed);
    }
    // Tokens run from 1 to 128 characters. Letters, digits and - _ . ~ pass. Spaces, CR or LF, and
    // non-ASCII letters fail, so no value can start a further header line.
    const std::pair<QString, bool> headers[] = {
        {"report-1_a.b~", true},
        {QString(128, u'x'), true},
        {QString(129, u'x'), false},
        {"", false},
        {"a b", false},
        {"a\r\nx-evil: 1", false},
        {"a\n", false},
        {QStringLiteral("caf\u00e9"), false},
    };
    for (const auto& [value, fit] : headers) {
        SCOPED_TRACE(value.toStdString());
        EXPECT_EQ(isReportHeaderToken(value), fit);
    }
}

// A payload whose encoding is exactly `size` bytes: its call id is padded to fit.
CallReportPayload payloadOfSize(qsizetype size, QList<CallReportInterval> stats)
{
    // Segment 1 and an empty log list are set so that the measured encoding already includes them,
    // and the call id starts at one character.
    CallReportPayload payload {CallReportSummary {"c"}, std::move(stats), QList<LogEntry> {}, 1};
    // Each extra 'c' adds one byte, since it needs no escaping. For example, with an encoding of
    // 300 bytes and size 1000, the id becomes 701 characters: 700 more, giving exactly 1000 bytes.
    payload.summary.callId = QString(size - report::encode(payload).size() + 1, u'c');
    return payload;
}

CallReportInterval intervalOfSize(qsizetype size, int number)
{
    // The start time carries the number so that intervals differ. The end time is then padded so
    // that the interval alone encodes to size bytes.
    CallReportInterval interval {QString::number(number), QString()};
    interval.intervalEndUtc = QString(size - report::encode(interval).size(), u'e');
    return interval;
}

// The intervals of the chunks, in order, and the summary, logs and segment each chunk repeats.
QList<CallReportInterval> reassemble(const QList<QByteArray>& chunks, const CallReportPayload& payload)
{
    // Each chunk must read back as a full payload that repeats the summary, logs and segment. A
    // chunk that fails is recorded and skipped, and the rest are still checked.
    QList<CallReportInterval> intervals;
    for (const QByteArray& chunk : chunks) {
        const std::optional<CallReportPayload> read = readReport<CallReportPayload>(chunk);
        EXPECT_TRUE(read);
        if (!read)
            continue;
        EXPECT_EQ(read->summary, payload.summary);
        EXPECT_EQ(read->logs, payload.logs);
        EXPECT_EQ(read->segment, payload.segment);
        intervals.append(read->stats);
    }
    return intervals;
}

TEST(CallReportChunks, SplitAtTheLimitIntoRunsOfIntervalsUnderTheBudget)
{
    // Twenty intervals of 100000 bytes each, about 2,000,000 bytes of stats in all.
    QList<CallReportInterval> stats;
    for (int i = 0; i < 20; ++i)
        stats.append(intervalOfSize(100000, i));

    // At exactly the limit, the payload's own encoding is sent unchanged as one chunk.
    const CallReportPayload exact = payloadOfSize(kCallReportChunkLimit, stats);
    ASSERT_EQ(report::encode(exact).size(), kCallReportChunkLimit);
    EXPECT_EQ(encodeCallReportChunks(exact), QList<QByteArray> {report::encode(exact)});

    // One byte over the limit, and it must split into two chunks within the budget that together
    // hold every interval in order.
    const CallReportPayload over = payloadOfSize(kCallReportChunkLimit + 1, stats);
    const QList<QByteArray> chunks = encodeCallReportChunks(over);
    ASSERT_EQ(chunks.size(), 2);
    for (const QByteArray& chunk : chunks)
        EXPECT_LE(chunk.size(), kCallReportChunkBudget);
    EXPECT_EQ(reassemble(chunks, over), over.stats);
    // Each chunk but the last is full: the next interval would have taken it past the budget.
    CallReportPayload trial = over;
    // Adding the second chunk's first interval to the first chunk must overflow the budget, which
    // shows the first chunk was packed as full as it could be.
    trial.stats = readReport<CallReportPayload>(chunks.at(0))->stats;
    trial.stats.append(readReport<CallReportPayload>(chunks.at(1))->stats.first());
    EXPECT_GT(report::encode(trial).size(), kCallReportChunkBudget);

    // An interval larger than the budget forms a chunk by itself.
    QList<CallReportInterval> withHuge
        = {intervalOfSize(1000, 0), intervalOfSize(2100000, 1), intervalOfSize(1000, 2)};
    // The 2,100,000-byte interval is kept whole even though its chunk passes the limit, and the
    // small intervals go in their own chunks before and after it.
    const CallReportPayload huge {CallReportSummary {"c"}, withHuge};
    const QList<QByteArray> hugeChunks = encodeCallReportChunks(huge);
    ASSERT_EQ(hugeChunks.size(), 3);
    EXPECT_GT(hugeChunks.at(1).size(), kCallReportChunkLimit);
    EXPECT_EQ(reassemble(hugeChunks, huge), withHuge);

    // Over the limit without intervals: one chunk of the full size.
    const CallReportPayload noStats = payloadOfSize(kCallReportChunkLimit + 10, {});
    EXPECT_EQ(encodeCallReportChunks(noStats).size(), 1);
}

TEST(CallReportChunks, TheLogBlockIsBoundedOldestFirst)
{
    CallReportPayload payload {CallReportSummary {"c"}};
    payload.logs = QList<LogEntry> {};
    // Each message is its index followed by 50000 x's, so each entry encodes to a little over
    // 50000 bytes.
    for (int i = 0; i < 30; ++i)
        payload.logs->append(LogEntry {"t", "info", QString::number(i) + QString(50000, u'x')});
    // Twenty such entries would pass 1,000,000 bytes, so the oldest 11 of the 30 go, leaving 19
    // from index 11 on. The return value is the number dropped.
    const qsizetype dropped = boundLogBlock(payload, 1000000);
    EXPECT_EQ(dropped, 11);
    EXPECT_TRUE(payload.logs->first().message.startsWith(u"11x"));
    EXPECT_LE(report::write(*payload.logs).toArray().size(), 19);
    EXPECT_LE(
        QJsonDocument(report::write(*payload.logs).toArray()).toJson(QJsonDocument::Compact).size(), 1000000);
    // A block already within the bound loses nothing.
    EXPECT_EQ(boundLogBlock(payload, 1000000), 0);
}

class CallReportUploaderFixture : public CallReportBench {
protected:
    // Reaches the inbox through the same endpoint derivation the uploader uses. "x" is never used,
    // since the signalling URL has a scheme. Segment 3 and the chunk index show up in the pending
    // file names.
    PendingCallReportUpload upload(const QByteArray& body, qint64 chunk = 0) const
    {
        return PendingCallReportUpload {callReportEndpoint(signalingUrl(), "x").value(), "report-1",
            "0b0e8f52-6a43-4c2a-9d7e-5d1f2b1c7e11", "sdk-7", 3, chunk, body};
    }

    // Lets the running replay go to its end, moving the virtual clock over each retry's wait.
    bool replayToItsEnd()
    {
        // Up to 50 rounds. Each round waits until the replay has ended or a retry timer is
        // pending, then moves the virtual clock to that timer's due time so the retry fires at
        // once. Returns false if a wait times out or the rounds run out.
        for (int wait = 0; wait < 50; ++wait) {
            if (!QTest::qWaitFor(
                    [this] { return !uploader->isReplaying() || clock->pendingCount() > 0; }, 5000))
                return false;
            if (!uploader->isReplaying())
                return true;
            clock->advance(clock->nextDue() - clock->now());
        }
        return false;
    }

    // Writes a pending file as an earlier run would have left it.
    void writePending(const QString& name, const PendingCallReportUpload& pending) const
    {
        // Creates the folder itself, because the uploader may not have made it yet.
        ASSERT_TRUE(QDir().mkpath(folderPath()));
        QFile file(folderPath() + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(report::encode(pending));
    }

    // Persists the uploads and waits until the replay they start has ended.
    bool persistAndSettle(const QList<PendingCallReportUpload>& uploads, bool* persisted = nullptr)
    {
        // The result lives in a shared_ptr, so the callback still writes valid memory if it runs
        // after this function has stopped waiting.
        auto done = std::make_shared<std::optional<bool>>();
        uploader->persist(uploads, [done](bool ok) { *done = ok; });
        if (!QTest::qWaitFor([done] { return done->has_value(); }, 5000))
            return false;
        if (persisted)
            *persisted = **done;
        // persist's callback can come before the replay it started has finished, so settle() waits
        // for that as well.
        return settle();
    }
};

TEST_F(CallReportUploaderFixture, SendsHeadersAndTheExactBodyAndRemovesTheDeliveredFile)
{
    // The body is 37 bytes. The second chunk adds a space, which is why the log line for the chunk
    // without an sdk id reads bytes: 38.
    const QByteArray body = R"({"summary":{"callId":"c"},"stats":[]})";
    PendingCallReportUpload withoutSdkId = upload(body + " ", 1);
    withoutSdkId.voiceSdkId = std::nullopt;
    ASSERT_TRUE(persistAndSettle({upload(body), withoutSdkId}));

    const QList<CallReportInbox::Report> reports = inbox.reports();
    ASSERT_EQ(reports.size(), 2);
    EXPECT_EQ(reports.at(0).body, body);
    EXPECT_EQ(reports.at(0).header("Content-Type"), "application/json");
    EXPECT_EQ(reports.at(0).header("x-call-report-id"), "report-1");
    EXPECT_EQ(reports.at(0).header("x-call-id"), "0b0e8f52-6a43-4c2a-9d7e-5d1f2b1c7e11");
    EXPECT_EQ(reports.at(0).header("x-voice-sdk-id"), "sdk-7");
    // Answers come as they are: none is inflated on the main thread.
    EXPECT_EQ(reports.at(0).header("Accept-Encoding"), "identity");
    EXPECT_EQ(reports.at(1).body, body + " ");
    EXPECT_FALSE(reports.at(1).hasHeader("x-voice-sdk-id"));
    // Both pending files are removed once their chunks are delivered.
    EXPECT_TRUE(files().isEmpty());
    // With no sdk id, the log prints nil and the x-voice-sdk-id header is left out entirely.
    EXPECT_TRUE(messages().contains(
        "ZuzidaCallReportCollector: Uploading pending report chunk (attempt 1/3, bytes: 38, "
        "callId: 0b0e8f52-6a43-4c2a-9d7e-5d1f2b1c7e11, callReportId: report-1, voiceSdkId: nil)"));
    EXPECT_EQ(messages().filter("Removed delivered pending report chunk").size(), 2);
}

TEST_F(CallReportUploaderFixture, PendingFilesAreNamedInOrderAndHeldByTheOwnerOnly)
{
    // Holding the inbox keeps the requests unanswered, so both files stay on disk to inspect.
    inbox.hold();
    PendingCallReportUpload final = upload("b", 10);
    final.segment = std::nullopt;
    final.callId = "a/b c";
    final.voiceSdkId = std::nullopt;
    auto done = std::make_shared<bool>(false);
    uploader->persist({upload("a"), final}, [done](bool) { *done = true; });
    ASSERT_TRUE(QTest::qWaitFor([done] { return *done; }, 5000));

    const QStringList names = files();
    ASSERT_EQ(names.size(), 2);
    // Names start with the wall clock's milliseconds, zero-padded to 20 digits, so name order is
    // time order.
    const QString ms = QString("%1").arg(clock->wallNow().toMSecsSinceEpoch(), 20, 10, QLatin1Char('0'));
    const QString uuid = "-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.json$";
    // After the time come the call id, with / and space turned into -, then the segment (or
    // "final" when it is unset), the chunk index and an upper-case UUID.
    EXPECT_EQ(names.filter(QRegularExpression("^" + ms + "-0b0e8f52-6a43-4c2a-9d7e-5d1f2b1c7e11-3-0" + uuid))
                  .size(),
        1);
    EXPECT_EQ(names.filter(QRegularExpression("^" + ms + "-a-b-c-final-10" + uuid)).size(), 1);

    // The folder gives read, write and search to the owner only, and the file gives read and write
    // to the owner only.
    EXPECT_EQ(
        accessOf(folderPath()), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile file(folderPath() + "/" + names.filter("final").value(0));
    EXPECT_EQ(accessOf(file.fileName()), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject content = QJsonDocument::fromJson(file.readAll()).object();
    // The file stores the endpoint, both ids, the chunk index and the body; the unset segment and
    // voiceSdkId are left out.
    EXPECT_EQ(content,
        (QJsonObject {{"endpoint", signalingUrl().replace("ws:", "http:") + "/call_report"},
            {"callReportId", "report-1"}, {"callId", "a/b c"}, {"chunkIndex", 10}, {"body", "Yg=="}}));
    // Releasing the inbox lets the replay finish, so the test ends with nothing in flight.
    inbox.release();
    ASSERT_TRUE(settle());
}

TEST_F(CallReportUploaderFixture, OneRequestIsInFlightAtATime)
{
    inbox.hold();
    auto done = std::make_shared<bool>(false);
    uploader->persist({upload("0", 0), upload("1", 1), upload("2", 2)}, [done](bool) { *done = true; });
    // With three chunks queued, only one request reaches the inbox, and 300 ms later there is
    // still only one, so the uploader waits for each answer.
    ASSERT_TRUE(QTest::qWaitFor([this] { return inbox.unanswered() == 1; }, 5000));
    QTest::qWait(300);
    EXPECT_EQ(inbox.reports().size(), 1);
    // Each round answers the held request and holds again. The next request then arrives alone,
    // and the bodies come in the order they were persisted.
    for (int sent = 1; sent <= 3; ++sent) {
        ASSERT_TRUE(QTest::qWaitFor([this, sent] { return inbox.reports().size() == sent; }, 5000));
        EXPECT_EQ(inbox.unanswered(), 1);
        EXPECT_EQ(inbox.reports().last().body, QByteArray::number(sent - 1));
        inbox.release();
        inbox.hold();
    }
    inbox.release();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(CallReportUploaderFixture, ClientErrorsDeleteAfterOneTryServerErrorsAreRetriedAndKept)
{
    // A 404 ends the chunk after one attempt, and its file is deleted rather than kept.
    pbx.failures().fail("POST", "call_report", {404, "gone", 1});
    ASSERT_TRUE(persistAndSettle({upload("a")}));
    EXPECT_EQ(inbox.reports().size(), 1);
    EXPECT_TRUE(files().isEmpty());
    EXPECT_TRUE(messages().contains(
        "ZuzidaCallReportCollector: Failed to post report (attempt 1, status: 404, error: gone)"));
    EXPECT_TRUE(messages().contains("ZuzidaCallReportCollector: Not retrying (client error 404)"));

    // With this failure spec, attempts one to three on "b" fail, so the inbox holds four requests
    // in all by the end.
    pbx.failures().fail("POST", "call_report", {500, {}, 3});
    auto done = std::make_shared<bool>(false);
    uploader->persist({upload("b")}, [done](bool) { *done = true; });
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return inbox.reports().size() == 2 && clock->pendingCount() == 1; }, 5000));
    // The wait between attempts doubles on the virtual clock: 1 s before attempt 2, then 2 s
    // before attempt 3.
    EXPECT_DOUBLE_EQ(clock->nextDue(), clock->now() + 1.0);
    // 0.999 s falls just short of the wait, so no request goes out; the last 0.001 s triggers it.
    clock->advance(0.999);
    EXPECT_EQ(inbox.reports().size(), 2);
    clock->advance(0.001);
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return inbox.reports().size() == 3 && clock->pendingCount() == 1; }, 5000));
    EXPECT_DOUBLE_EQ(clock->nextDue(), clock->now() + 2.0);
    clock->advance(2.0);
    ASSERT_TRUE(QTest::qWaitFor([this] { return inbox.reports().size() == 4; }, 5000));
    ASSERT_TRUE(settle());
    // After the third failure the file stays for a later replay.
    EXPECT_EQ(files().size(), 1);
    const QStringList lines = messages();
    EXPECT_TRUE(lines.contains("ZuzidaCallReportCollector: Failed to post report (attempt 1, status: 500, "
                               "error: No response body)"));
    EXPECT_TRUE(lines.contains("ZuzidaCallReportCollector: Retrying in 1.0s (attempt 2/3)"));
    EXPECT_TRUE(lines.contains("ZuzidaCallReportCollector: Retrying in 2.0s (attempt 3/3)"));
    EXPECT_TRUE(lines.contains("ZuzidaCallReportCollector: All 3 upload attempts failed"));
    EXPECT_TRUE(
        lines.contains("ZuzidaCallReportCollector: Keeping pending report chunk for a future replay"));

    // The next trigger sends it again, and the server takes it now.
    uploader->replay();
    ASSERT_TRUE(settle());
    // This replay's request gets 201, and the delivered file is removed.
    EXPECT_EQ(inbox.reports().size(), 5);
    EXPECT_EQ(inbox.reports().last().status, 201);
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(CallReportUploaderFixture, AChunkTheServerKeepsFailingIsGivenUpAfterBoundedReplays)
{
    // At most two failed replays, so the second replay that fails drops the chunk.
    uploader = makeUploader(2);
    pbx.failures().fail("POST", "call_report", {503, {}, 3});
    auto done = std::make_shared<bool>(false);
    // The first chunk fails all three attempts, yet the replay still moves on to the second one.
    uploader->persist({upload("stuck", 0), upload("next", 1)}, [done](bool) { *done = true; });
    ASSERT_TRUE(QTest::qWaitFor([done] { return *done; }, 5000));
    ASSERT_TRUE(replayToItsEnd());
    EXPECT_EQ(files().size(), 1);
    EXPECT_EQ(inbox.reports().last().body, "next") << "the next chunk went past the failing one";
    EXPECT_EQ(inbox.reports().last().status, 201);

    // Three more 503s make the stuck chunk's second failed replay, for 3 + 1 + 3 = 7 requests in
    // all.
    pbx.failures().fail("POST", "call_report", {503, {}, 3});
    uploader->replay();
    ASSERT_TRUE(replayToItsEnd());
    EXPECT_TRUE(messages().contains(
        "ZuzidaCallReportCollector: Giving up on a pending report chunk after 2 failed replays"));
    EXPECT_TRUE(files().isEmpty());
    EXPECT_EQ(inbox.reports().size(), 7);
}

// A chunk for a host that is gone (its connection refused) holds back no chunk for another: the
// replay goes past it, leaves the other chunks for the same host for later without trying them, and
// counts the failed replays of the one it tried until it gives up on it.
TEST_F(CallReportUploaderFixture, AChunkForAHostThatIsGoneHoldsBackNoOtherReport)
{
    // Listening and then closing gives a loopback port with nothing behind it, so connections to
    // it are refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString retired = QString("http://127.0.0.1:%1/call_report").arg(closed.serverPort());
    closed.close();
    uploader = makeUploader(2);
    const auto forRetiredHost = [this, &retired](const QByteArray& body) {
        PendingCallReportUpload pending = upload(body);
        pending.endpoint = retired;
        return pending;
    };
    // The names alternate retired and live files, so the replay has to get past each retired one.
    writePending("00000001700000000000-c-0-0-A.json", forRetiredHost("retired 1"));
    writePending("00000001700000000001-c-0-0-B.json", upload("live 1"));
    writePending("00000001700000000002-c-0-0-C.json", forRetiredHost("retired 2"));
    writePending("00000001700000000003-c-0-0-D.json", upload("live 2"));

    uploader->replay();
    ASSERT_TRUE(replayToItsEnd());
    QList<QByteArray> bodies;
    for (const CallReportInbox::Report& report : inbox.reports())
        bodies.append(report.body);
    EXPECT_EQ(bodies, (QList<QByteArray> {"live 1", "live 2"}));
    EXPECT_EQ(
        files(), (QStringList {"00000001700000000000-c-0-0-A.json", "00000001700000000002-c-0-0-C.json"}));
    // Only three errors appear: the three attempts on A. C is for the same host and is left
    // untried.
    EXPECT_EQ(messagesContaining("ZuzidaCallReportCollector: Error posting report (attempt ").size(), 3)
        << "the second chunk for the same host waits without being tried";

    // The failed replays of a host that never answers are counted too.
    uploader->replay();
    // In the second replay A fails again, reaches two failed replays and is deleted. C, never
    // tried, is the only file left, and three more errors make six.
    ASSERT_TRUE(replayToItsEnd());
    EXPECT_TRUE(messages().contains(
        "ZuzidaCallReportCollector: Giving up on a pending report chunk after 2 failed replays"));
    EXPECT_EQ(files(), QStringList {"00000001700000000002-c-0-0-C.json"});
    EXPECT_EQ(messagesContaining("ZuzidaCallReportCollector: Error posting report (attempt ").size(), 6);
}

TEST_F(CallReportUploaderFixture, FilesOfAnEarlierRunAreReplayedOldestFirstAndUnfitOnesDiscarded)
{
    ASSERT_TRUE(QDir().mkpath(folderPath()));
    // Writes raw bytes, so files can hold content the uploader would never write itself.
    const auto write = [this](const QString& name, const QByteArray& bytes) {
        QFile file(folderPath() + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    const auto pending = [](const PendingCallReportUpload& upload) { return report::encode(upload); };
    PendingCallReportUpload remote = upload("remote");
    remote.endpoint = "http://reports.example.com/call_report";
    PendingCallReportUpload injected = upload("injected");
    injected.callReportId = "r\r\nx-evil: 1";
    // The files are written out of order on purpose: the replay takes them by name, oldest
    // timestamp first, not by creation order.
    write("00000001700000000002-c-0-0-B.json", pending(upload("second")));
    write("00000001700000000001-c-0-0-A.json", pending(upload("first")));
    // Two unreadable files, one not JSON and one lacking chunkIndex, are each deleted with the
    // same log line.
    write("00000001700000000000-c-0-0-0.json", "not json");
    write("00000001700000000000-c-0-0-1.json",
        R"({"endpoint":"http://127.0.0.1/call_report","callReportId":"r","callId":"c","body":""})");
    // The remote file's endpoint is plain http to a non-loopback host, the injected file's report
    // id holds CR/LF, and the last file's endpoint is no valid URL. Each is deleted with its own
    // reason.
    write("00000001700000000000-c-0-0-2.json", pending(remote));
    write("00000001700000000000-c-0-0-3.json", pending(injected));
    write("00000001700000000000-c-0-0-4.json",
        R"({"endpoint":"::not a url","callReportId":"r","callId":"c","chunkIndex":0,"body":""})");
    // Hidden names, an upper-case extension and a .tmp suffix do not count as pending reports:
    // they are neither sent nor removed.
    write(".00000001600000000000-c-0-0-0.json", pending(upload("hidden")));
    write("00000001600000000000-c-0-0-0.JSON", pending(upload("upper case")));
    write("00000001600000000000-c-0-0-0.json.tmp", pending(upload("other")));

    uploader->replay();
    ASSERT_TRUE(settle());
    QList<QByteArray> bodies;
    for (const CallReportInbox::Report& report : inbox.reports())
        bodies.append(report.body);
    EXPECT_EQ(bodies, (QList<QByteArray> {"first", "second"}));
    EXPECT_EQ(files(),
        (QStringList {".00000001600000000000-c-0-0-0.json", "00000001600000000000-c-0-0-0.JSON",
            "00000001600000000000-c-0-0-0.json.tmp"}));
    const QStringList lines = messages();
    EXPECT_EQ(lines.filter("ZuzidaCallReportCollector: Discarding unreadable pending report: ").size(), 2);
    EXPECT_TRUE(lines.contains("ZuzidaCallReportCollector: Discarding pending report with invalid endpoint"));
    EXPECT_TRUE(lines.contains("ZuzidaCallReportCollector: Discarding pending report with an endpoint that "
                               "is neither https nor loopback"));
    EXPECT_TRUE(lines.contains(
        "ZuzidaCallReportCollector: Discarding pending report with an invalid x-call-report-id value"));
    // The rejected id is not echoed into the log.
    EXPECT_FALSE(lines.join("\n").contains("x-evil"));
}

TEST_F(CallReportUploaderFixture, TheFolderKeepsTheNewestFilesWithinItsLimits)
{
    // The folder is limited to two files.
    uploader = makeUploader(5, 2);
    // Holding keeps the first chunk in flight, so both of its files are still present when the
    // third arrives.
    inbox.hold();
    auto done = std::make_shared<bool>(false);
    uploader->persist({upload("0", 0), upload("1", 1)}, [done](bool) { *done = true; });
    ASSERT_TRUE(QTest::qWaitFor([this] { return inbox.unanswered() == 1; }, 5000));
    // Moves the clock so that the third file's name carries a later timestamp than the first two.
    clock->advance(0.001);
    uploader->persist({upload("2", 0)}, [](bool) {});
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return messages().filter("beyond the folder's limits").size() == 1; }, 5000));
    // The one file over the limit was removed, leaving two.
    EXPECT_EQ(files().size(), 2);
    EXPECT_TRUE(messages().contains(
        "ZuzidaCallReportCollector: Discarded 1 pending report chunk(s) beyond the folder's limits"));
    inbox.release();
    ASSERT_TRUE(settle());
}

} // namespace
