// A group send of 10 000 subscribers to a gateway that answers at once, in a process of its
// own: the program's cost per message beyond the gateway's time, against the bare round trip
// to the same gateway and a single send's request; how late input waits meanwhile; memory.
// Then a group file of 100 MB opened in the window: how long until its rows show, and how
// long the window stood still meanwhile.
#include "gateway/Inet.h"
#include "gateway/MessagePost.h"
#include "gateway/RequestBody.h"
#include "groupsend/GroupSendWindow.h"
#include "textfiles/Ansi.h"
#include "windowkit/LabelButton.h"
#include "windowkit/MessageEdit.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>

namespace {

// Subscribers written to the address book. The group-send time is divided by this count, and the
// exit status is 0 only if this many members end up Sent.
constexpr int members = 10000;
// Requests in each of the two baseline loops; both divide their total time by this count to get a
// per-message mean.
constexpr int bareRequests = 2000;

// The gateway: answers every request at once and keeps nothing.
int runGateway()
{
    // Listening without a port lets the system pick a free one. The port is printed for the parent
    // to read, and the flush is needed because stdout is a pipe, so without it the parent's
    // waitForReadyRead would keep waiting.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    std::printf("%d\n", server.serverPort());
    std::fflush(stdout);
    QObject::connect(&server, &QTcpServer::newConnection, [&server] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                // Bytes from earlier readyRead signals are kept in the socket's property "b". A
                // request that arrives in several pieces is joined before it is parsed.
                QByteArray buffer = socket->property("b").toByteArray() + socket->readAll();
                const qsizetype head = buffer.indexOf("\r\n\r\n");
                const qsizetype at = buffer.toLower().indexOf("content-length:");
                // 15 is the length of "content-length:", and the value runs to the next '\r'.
                // Searching a lower-cased copy makes the header name case-insensitive while
                // keeping offsets, e.g. "Content-Length: 42\r\n" gives " 42", trimmed to 42.
                // Without the header the body is taken as empty.
                const qsizetype length = at < 0 ? 0 : buffer.mid(at + 15, buffer.indexOf('\r', at) - at - 15).trimmed().toLongLong();
                // It answers only once the blank line has come and the whole body after it (head +
                // 4 is where the body starts); until then the bytes are stored and it waits for
                // more.
                if (head < 0 || buffer.size() < head + 4 + length) {
                    socket->setProperty("b", buffer);
                    return;
                }
                // Each request gets its own connection, which closes after the answer, the same as
                // the bare client does.
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nOK");
                socket->disconnectFromHost();
            });
            // Each socket is deleted once it disconnects, so thousands of finished connections do
            // not pile up under the server.
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    return QCoreApplication::exec();
}

// Reads a field from /proc/self/status, Linux only. "VmRSS:   123456 kB" gives 123456. It returns
// 0 if the field is not there.
qint64 statusKb(const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

qint64 residentKb()
{
    return statusKb("VmRSS:");
}

// A group file of about 100 MB, a million members, opened as the program's start opens it.
void openBigGroupFile(const GroupSendSettings& base)
{
    // The directory is declared before the window, so it outlives the window, which is destroyed
    // first at the end of the function.
    QTemporaryDir dir;
    const QByteArray line = *textfiles::Ansi::encode(QStringLiteral("Абонент|Постоянный|79161234567|"))
                            + QByteArray(64, 'x') + "@example.org\r\n";
    // Rows that fit in 100 MiB; a 128-byte line, for example, would give 104857600 / 128 = 819200
    // rows.
    const qsizetype count = (100 << 20) / line.size();
    QFile file(dir.filePath(QStringLiteral("group.kvd")));
    file.open(QIODevice::WriteOnly);
    // Three text lines, then the row count, then count identical rows.
    file.write(*textfiles::Ansi::encode(QStringLiteral("Рассылка Quorvel\r\nКлиника\r\nПрием\r\n"))
               + QByteArray::number(count) + "\r\n");
    for (qsizetype i = 0; i < count; ++i)
        file.write(line);
    file.close();

    GroupSendSettings settings = base;
    // Only the application directory changes: the window finds group.kvd in the temporary
    // directory.
    settings.appDir = dir.path();
    qint64 stillMostMs = 0;
    QElapsedTimer tick;
    QTimer probe;
    // A zero-interval timer fires on each turn of the event loop, so the longest gap between two
    // firings is the longest time the loop was blocked. It is started before the window is built,
    // so time spent in the constructor counts.
    QObject::connect(&probe, &QTimer::timeout, [&] { stillMostMs = qMax(stillMostMs, tick.restart()); });
    QElapsedTimer clock;
    clock.start();
    tick.start();
    probe.start(0);
    GroupSendWindow window(settings, QStringLiteral("Клиника"));
    window.show();
    // Taken as soon as show() returns, which may be before the rows are loaded.
    const qint64 upMs = clock.elapsed();
    auto* grid = window.findChild<QAbstractItemView*>(QStringLiteral("grid"));
    // The event loop turns here, probe included, until the grid holds all count rows or ten
    // minutes pass.
    QTest::qWaitFor([grid, count] { return grid->model()->rowCount() == count; }, 600000);
    const qint64 shownMs = clock.elapsed();
    probe.stop();
    std::printf("a group file of %lld MB, %lld members, opened in the window:\n",
                qint64(file.size() >> 20), qint64(count));
    std::printf("  window up / its rows shown                 %6lld / %lld ms\n", upMs, shownMs);
    std::printf("  the window stood still at most             %6lld ms (target < 100)\n", stillMostMs);
    // VmHWM is the peak resident size of the whole process so far, so it also covers the group
    // send run before this.
    std::printf("  memory (RSS) with it shown; peak so far    %lld / %lld KiB\n", residentKb(),
                statusKb("VmHWM:"));
}

// Built once and shared by both baselines, so they send identical bodies.
const QByteArray body = *gateway::requestBody(QStringLiteral("79161234567"),
                                              QStringLiteral("Прием переносится на завтра"),
                                              QStringLiteral("Клиника"));

// A bare client: connect, the same bytes as the program's request, the answer, close.
double bareRoundTripMs(quint16 port)
{
    // Built by hand with the headers the gateway needs: its parser uses only Content-Length and
    // the blank line.
    const QByteArray request = "POST /sms/sms.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                               "application/x-www-form-urlencoded\r\nContent-Length: "
                               + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < bareRequests; ++i) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        socket.waitForConnected();
        socket.write(request);
        // Blocking reads until a chunk holds "OK", or until no more data comes. No event loop is
        // needed.
        while (!socket.readAll().contains("OK") && socket.waitForReadyRead()) {
        }
        socket.disconnectFromHost();
    }
    // The mean round trip in ms, including connect and close.
    return clock.nsecsElapsed() / 1e6 / bareRequests;
}

// The single send's request, one after another through the transfer component.
double singleRequestMs(const QUrl& url)
{
    // One Inet for all requests. Each turn's local loop quits on finished, so asynchronous posts
    // run one at a time, and the connection goes away with the loop.
    gateway::Inet inet;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < bareRequests; ++i) {
        QEventLoop loop;
        QObject::connect(&inet, &gateway::Inet::finished, &loop, &QEventLoop::quit);
        gateway::postMessage(inet, url, body);
        loop.exec();
    }
    return clock.nsecsElapsed() / 1e6 / bareRequests;
}

} // namespace

int main(int argc, char* argv[])
{
    // The same executable, started with --gateway, serves as the gateway, without widgets.
    if (argc > 1 && qstrcmp(argv[1], "--gateway") == 0) {
        QCoreApplication app(argc, argv);
        return runGateway();
    }
    QApplication app(argc, argv);
    QProcess gatewayProcess;
    // The gateway runs in its own process, so its work does not take turns of the measured event
    // loop.
    gatewayProcess.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gateway")});
    gatewayProcess.waitForReadyRead();
    // The first line the child writes is its port.
    const auto port = quint16(gatewayProcess.readLine().trimmed().toUInt());
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/sms/sms.php").arg(port));

    QTemporaryDir dir;
    QByteArray book;
    // Member i gets a phone of 7916 followed by i padded to 7 digits, e.g. i = 42 gives
    // 79160000042, and its number is i + 1.
    for (int i = 0; i < members; ++i)
        book += *textfiles::Ansi::encode(QStringLiteral("Абонент|№%1|7916%2|a%1@example.org\r\n")
                                             .arg(i + 1).arg(i, 7, 10, QLatin1Char('0')));
    QFile file(dir.filePath(QStringLiteral("abooks.kvd")));
    file.open(QIODevice::WriteOnly);
    file.write(book);
    file.close();

    // Both baselines run before any window exists.
    const double bare = bareRoundTripMs(port);
    const double single = singleRequestMs(url);

    GroupSendSettings settings{dir.path(), url, std::chrono::seconds(30), QString(),
                               std::chrono::milliseconds(500),
                               [](const gateway::TransferResult&) { return QStringLiteral("отказ"); }};
    GroupSendWindow window(settings, QStringLiteral("Клиника"));
    window.show();
    // The window is driven through its widgets' object names; findChild returns null when a name
    // no longer matches.
    window.findChild<windowkit::MessageEdit*>(QStringLiteral("txtMessage"))
        ->setPlainText(QStringLiteral("Прием переносится на завтра"));
    // Emitting clicked runs the button's connected handlers without a mouse event; this comes
    // before the send button.
    emit window.findChild<windowkit::LabelButton*>(QStringLiteral("allButton"))->clicked();
    auto* sender = window.findChild<GroupSender*>();
    // The spy is attached before the send starts, so the finished signal cannot be missed.
    QSignalSpy finished(sender, &GroupSender::finished);

    // Input waits at most as late as a timer's tick: the window's events go the same way.
    qint64 lateMostMs = 0;
    qsizetype lateMostAt = 0;
    QElapsedTimer tick;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        // The probe ticks every 20 ms, so a 35 ms gap counts as 15 ms late. lateMostAt records how
        // many messages were done when the worst delay happened.
        const qint64 late = tick.restart() - 20;
        if (late > lateMostMs) {
            lateMostMs = late;
            lateMostAt = sender->done();
        }
    });
    qint64 memoryAt1000 = 0;
    QObject::connect(sender, &GroupSender::memberChanged, [&](qsizetype member) {
        // RSS is sampled once, when member 1000 comes up during a running send.
        if (member == 1000 && sender->isRunning())
            memoryAt1000 = residentKb();
    });
    // The same ticks with nothing to do, for what the machine itself adds.
    tick.start();
    probe.start(20);
    // Five idle seconds measure the machine's own timer lateness. lateMostMs is then reset so the
    // send's figure stands alone.
    QTest::qWait(5000);
    probe.stop();
    const qint64 idleLateMostMs = lateMostMs;
    lateMostMs = 0;
    const qint64 memoryBefore = residentKb();
    QElapsedTimer clock;
    clock.start();
    tick.start();
    probe.start(20);
    emit window.findChild<windowkit::LabelButton*>(QStringLiteral("sendButton"))->clicked();
    // The event loop turns while waiting, for up to an hour.
    finished.wait(3600 * 1000);
    // The time from the click to finished, spread over all members.
    const double perMessage = clock.nsecsElapsed() / 1e6 / members;
    probe.stop();
    const qint64 memoryAfter = residentKb();

    std::printf("group send of %d subscribers to a gateway that answers at once:\n", members);
    std::printf("  bare round trip (own socket, same bytes)   %6.2f ms a message\n", bare);
    std::printf("  a single send's request (transfer alone)   %6.2f ms a message\n", single);
    std::printf("  group send, file synced before each        %6.2f ms a message\n", perMessage);
    // Subtracting the bare round trip leaves the program's own cost per message.
    std::printf("  program's cost beyond the gateway's time   %6.2f ms a message (target < 5)\n",
                perMessage - bare);
    std::printf("  input waited at most                       %6lld ms (target < 100), at message %lld\n",
                lateMostMs, qint64(lateMostAt));
    std::printf("  an idle event loop's ticks, at most late   %6lld ms\n", idleLateMostMs);
    std::printf("  memory (RSS) before / at 1000 / after      %lld / %lld / %lld KiB\n",
                memoryBefore, memoryAt1000, memoryAfter);
    // The big-file test sends nothing, so the gateway is stopped first.
    gatewayProcess.kill();
    gatewayProcess.waitForFinished();
    openBigGroupFile(settings);
    // The states are read after the big-file test, from the sender of the first window, which
    // still exists.
    const bool allSent = sender->group().states.count(storage::MemberState::Sent) == members;
    return allSent ? 0 : 1;
}
