/*
 * Runs a private TURN server for tests. start() finds the turnserver executable and reserves a
 * free UDP port. It writes a configuration into the temporary directory, launches the process and
 * polls it with STUN binding requests until it answers, it exits or five seconds pass. url() and
 * iceServer() only format the chosen port and the fixed credentials, so they describe a running
 * server only after start() returned true. The destructor stops the process through the helper.
 */
#include "TurnServerFixture.h"

#include "support/HelperProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QNetworkDatagram>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTest>
#include <QUdpSocket>

namespace halyard::test {

namespace {

quint16 freeUdpPort()
{
    // Binding port 0 lets the system choose a free port, which is read back and released when the
    // socket goes out of scope; 0 is returned when binding fails, and start() treats that as no
    // port.
    QUdpSocket socket;
    if (!socket.bind(QHostAddress::LocalHost, 0))
        return 0;
    return socket.localPort();
}

} // namespace

TurnServerFixture::TurnServerFixture() = default;

TurnServerFixture::~TurnServerFixture()
{
    support::stopHelperProcess(m_process);
}

QString TurnServerFixture::url() const
{
    return QStringLiteral("turn:127.0.0.1:%1?transport=udp").arg(m_port);
}

RTCIceServer TurnServerFixture::iceServer() const
{
    RTCIceServer server;
    server.urlStrings = {url()};
    server.username = username();
    server.credential = credential();
    return server;
}

bool TurnServerFixture::start()
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("turnserver"));
    if (program.isEmpty()) {
        m_error = QStringLiteral("turnserver (coturn) is not installed");
        return false;
    }
    // The port is assigned inside the condition: a result of 0 fails start() with the same message
    // as an invalid temporary directory.
    if (!m_directory.isValid() || !(m_port = freeUdpPort())) {
        m_error = QStringLiteral("no temporary directory or free port");
        return false;
    }
    const QString configuration = m_directory.filePath(QStringLiteral("turnserver.conf"));
    QFile file(configuration);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Listens and relays only on loopback with long-term credentials for the one user; the user
    // database, pid file and log all go into the temporary directory, so they are removed with it.
    const QString text = QStringLiteral("listening-ip=127.0.0.1\n"
                                        "relay-ip=127.0.0.1\n"
                                        "listening-port=%1\n"
                                        "lt-cred-mech\n"
                                        "user=%2:%3\n"
                                        "realm=corvane.test\n"
                                        "allow-loopback-peers\n"
                                        "no-tcp\n"
                                        "no-tls\n"
                                        "no-dtls\n"
                                        "no-cli\n"
                                        "no-rfc5780\n"
                                        "no-software-attribute\n"
                                        "userdb=%4\n"
                                        "pidfile=%5\n"
                                        "log-file=%6\n"
                                        "simple-log\n"
                                        "no-stdout-log\n")
                             .arg(m_port)
                             .arg(username(), credential(), m_directory.filePath(QStringLiteral("turndb")),
                                 m_directory.filePath(QStringLiteral("turnserver.pid")),
                                 m_directory.filePath(QStringLiteral("turnserver.log")));
    file.write(text.toUtf8());
    file.close();

    m_process.setProgram(program);
    m_process.setArguments({QStringLiteral("-c"), configuration});
    // Merging the channels makes readAll() return both the output and the error text of the
    // process, which the exit message below quotes.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start();
    if (!m_process.waitForStarted(3000)) {
        m_error = QStringLiteral("turnserver did not start: ") + m_process.errorString();
        return false;
    }
    // Each pass probes once and waits up to 200 ms for a reply, then 50 ms more, so with no answer
    // the 5000 ms deadline allows about twenty probes.
    const QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        // An exit during the wait is caught here, with whatever the process printed, instead of
        // waiting out the deadline.
        if (m_process.state() == QProcess::NotRunning) {
            m_error = QStringLiteral("turnserver exited: ") + QString::fromLocal8Bit(m_process.readAll());
            return false;
        }
        if (answersStun())
            return true;
        QTest::qWait(50);
    }
    m_error = QStringLiteral("turnserver did not answer on port %1").arg(m_port);
    return false;
}

// A STUN binding request (RFC 5389): the server is ready when it answers with a success response.
bool TurnServerFixture::answersStun() const
{
    // A 20-byte header with no attributes: message type in bytes 0 and 1, a length of zero in
    // bytes 2 and 3, fixed bytes in 4 to 7 and twelve random bytes after them.
    QByteArray request(20, '\0');
    request[1] = 0x01; // binding request
    request[4] = char(0x21);
    request[5] = char(0x12);
    request[6] = char(0xA4);
    request[7] = char(0x42);
    for (int i = 8; i < 20; ++i)
        request[i] = char(QRandomGenerator::global()->bounded(256));
    QUdpSocket socket;
    if (!socket.bind(QHostAddress::LocalHost, 0))
        return false;
    socket.writeDatagram(request, QHostAddress::LocalHost, m_port);
    if (!socket.waitForReadyRead(200))
        return false;
    const QByteArray reply = socket.receiveDatagram().data();
    // Ready means a success response type in the first two bytes and the same twelve random bytes
    // echoed at offsets 8 to 19; any other reply, or none within 200 ms, counts as not ready and
    // start() probes again.
    return reply.size() >= 20 && reply[0] == 0x01 && reply[1] == 0x01
        && reply.mid(8, 12) == request.mid(8, 12);
}

} // namespace halyard::test
