#include "app/Form1.h"
#include "windowkit/MessageEdit.h"
#include "app/MessageSender.h"
#include "gateway/ProxyEnvironment.h"
#include "gateway/RequestBody.h"
#include "tests/support/LoggingProxy.h"
#include "tests/support/TestCertificate.h"
#include "tests/support/TestProgram.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>
#include <QTimer>

using gateway::formEncode;
using gateway::proxyFor;
using windowkit::MessageEdit;

namespace {

const QString idle = QStringLiteral("шлюз в режиме ожидания ввода сообщения");
const QString sending = QStringLiteral("сообщение отправляется...");
const QString sent = QStringLiteral("сообщение было успешно отправлено");
const QString notSent = QStringLiteral("сообщение не отправлено");

// Every state the status line goes through, as the main window shows it at each change of the
// send's state: its caption, its colour and whether the message field still held text then.
class StatusRecorder : public QObject
{
public:
    struct State {
        QString caption;
        QColor color;
        bool messageFilled;
        bool operator==(const State&) const = default;
    };

    explicit StatusRecorder(Form1* form)
        : status(form->findChild<QLabel*>("lbStat"))
        , message(form->findChild<MessageEdit*>("txtMessage"))
    {
        clock.start();
        record();
        // After the window's own reaction to the change: what it shows is recorded.
        connect(form->findChild<MessageSender*>(), &MessageSender::stateChanged, this,
                &StatusRecorder::record);
    }
    QList<State> seen;
    // What a screen reader was told beside each caption.
    QStringList descriptions;
    // How long the status line showed the caption it went to at its change number `i`.
    qint64 shownMs(qsizetype i) const { return times.at(i + 1) - times.at(i); }
    QStringList captions() const
    {
        QStringList out;
        for (const State& s : seen)
            out << s.caption;
        return out;
    }

private:
    void record()
    {
        seen.append({status->text(), status->palette().color(QPalette::WindowText),
                     !message->toPlainText().isEmpty()});
        descriptions.append(status->accessibleDescription());
        times.append(clock.elapsed());
    }

    QElapsedTimer clock;
    QList<qint64> times;
    QLabel* status;
    MessageEdit* message;
};

// How the gateway fails a send.
enum class Fault {
    ServerError,
    Refused,
    Silent,
    LateAnswer,
    Redirect,
    Trickle,
    ClosedAfterRequest,
    CutStatusLine,
    HostNotFound,
    ProxyRefused,
    UntrustedCertificate,
};

const char* const proxyVariables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                      "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

// The most memory this process has held at once (VmHWM) since it was last reset.
qint64 peakMemoryKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Starts the peak over from the memory held now.
bool resetPeakMemory()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

} // namespace

class SendingTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestProgram> t;

    QLineEdit* phone() const { return t->find<QLineEdit>("txtPhone"); }
    QLineEdit* name() const { return t->find<QLineEdit>("txtName"); }
    MessageEdit* message() const { return t->find<MessageEdit>("txtMessage"); }
    QLabel* status() const { return t->find<QLabel>("lbStat"); }
    QString counterText() const { return t->find<QLabel>("lbCount")->text(); }
    MessageSender* sender() const { return t->form1->findChild<MessageSender*>(); }
    QPushButton* sendButton() const { return t->find<QPushButton>("Command1"); }

    void startWithProfile()
    {
        t->writeFile("profile.kvd", "\r\n\r\n\r\n\r\n\r\n");
        QVERIFY(t->start());
    }
    void fill(const QString& p, const QString& n, const QString& m)
    {
        phone()->clear();
        name()->clear();
        message()->clear();
        typeText(phone(), p);
        typeText(name(), n);
        typeText(message(), m);
    }
    // Clicks send and returns once the whole send, pause included, is over.
    void send()
    {
        QTest::mouseClick(sendButton(), Qt::LeftButton);
    }

private slots:
    void init()
    {
        for (const char* name : proxyVariables)
            qunsetenv(name);
        t = std::make_unique<TestProgram>();
    }
    void cleanup()
    {
        t.reset();
        for (const char* name : proxyVariables)
            qunsetenv(name);
    }

    void requestBytes_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("plain") << "79161234567" << "Ivan" << "Hello"
                               << QByteArray("?prefix=+&phone=79161234567&message=Hello\r"
                                             "Message from: Ivan");
        QTest::newRow("form syntax") << "+7&=%" << "a=b&c" << "x+y%20&z=1"
                                     << QByteArray("?prefix=+&phone=%2B7%26%3D%25&message="
                                                   "x%2By%2520%26z%3D1\rMessage from: a%3Db%26c");
        QTest::newRow("typed line break") << "1" << "N" << "one\ntwo"
                                          << QByteArray("?prefix=+&phone=1&message=one%0D%0Atwo"
                                                        "\rMessage from: N");
        QTest::newRow("cyrillic") << "7333" << "Иван" << "Привет, мир!"
                                  << QByteArray("?prefix=+&phone=7333&message=%CF%F0%E8%E2%E5%F2"
                                                "%2C+%EC%E8%F0%21\rMessage from: %C8%E2%E0%ED");
        QTest::newRow("blanks kept") << " 7 " << " " << "  hi  "
                                     << QByteArray("?prefix=+&phone=+7+&message=++hi++\r"
                                                   "Message from: +");
    }
    // What reaches the gateway is one POST whose body is byte for byte the fixed pieces with
    // the fields form-encoded; the fields are cleared after the pause, not before.
    void requestBytes()
    {
        QFETCH(QString, phone);
        QFETCH(QString, name);
        QFETCH(QString, message);
        QFETCH(QByteArray, body);
        startWithProfile();
        fill(phone, name, message);
        StatusRecorder recorder(t->form1);
        send();

        QCOMPARE(t->gatewayRequests().size(), 1);
        const LoopbackServer::Request r = t->gatewayRequests().first();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.path, QByteArray("/sms/sms.php"));
        QCOMPARE(r.headers.value("content-type"),
                 QByteArray("application/x-www-form-urlencoded"));
        QCOMPARE(r.body, body);

        QCOMPARE(recorder.captions(), QStringList({idle, sending, sent, idle}));
        QVERIFY(recorder.seen.at(2).messageFilled);    // still filled while "sent" shows
        QVERIFY(!recorder.seen.at(3).messageFilled);
        QVERIFY(this->phone()->text().isEmpty());
        QVERIFY(this->name()->text().isEmpty());
        QCOMPARE(counterText(), "200");
        QCOMPARE(QApplication::focusWidget(), this->phone());
    }

    // Every byte as a form decoder expects it: ASCII letters, digits and "*-._" as they are,
    // a blank as "+", every other byte as %XX in capitals.
    void formEncodingOfEveryByte()
    {
        for (int b = 0; b < 256; ++b) {
            const bool kept = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z')
                              || (b >= '0' && b <= '9') || QByteArray("*-._").contains(char(b));
            const QByteArray expected = kept       ? QByteArray(1, char(b))
                                        : b == ' ' ? QByteArray("+")
                                                   : "%" + QByteArray::number(b, 16).toUpper()
                                                               .rightJustified(2, '0');
            QCOMPARE(formEncode(QByteArray(1, char(b))), expected);
        }
    }

    // The colours of the states, and the program's own pause: the outcome stays for 3 s.
    void statusLineColoursAndPause()
    {
        QCOMPARE(ProgramSettings().resultShown, std::chrono::seconds(3));
        t->settings.resultShown = ProgramSettings().resultShown;
        startWithProfile();
        fill("1", "2", "3");
        StatusRecorder recorder(t->form1);
        send();
        QCOMPARE(recorder.seen.size(), 4);
        // The design's values are &H00BBGGRR.
        QCOMPARE(recorder.seen.at(0).color, QColor(0, 0, 255));
        QCOMPARE(recorder.seen.at(1).color, QColor(0, 128, 0));
        QCOMPARE(recorder.seen.at(2).color, QColor(0, 0, 128));
        QCOMPARE(recorder.seen.at(3).color, QColor(0, 0, 255));
        QVERIFY2(recorder.shownMs(2) >= 3000, qPrintable(QString::number(recorder.shownMs(2))));
    }

    // The tests shorten the deadline of a send; the program runs with 30 s.
    void deadlineIsThirtySeconds()
    {
        QCOMPARE(ProgramSettings().transferTimeout, std::chrono::seconds(30));
    }

    // A failed transfer is never reported as sent: the status line shows "not sent" for the
    // pause, then idle; the fields stay.
    // Every status of the 2xx range is a delivery; so is a send through the environment's
    // proxy, and one over HTTPS to a server whose certificate is trusted. The status line's
    // tool tip says what the gateway answered.
    void delivered_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QByteArray>("proxyVariable");   // empty: straight to the gateway
        QTest::addColumn<bool>("tls");
        for (const int status : {200, 201, 202, 204, 299})
            QTest::addRow("http %d", status) << status << QByteArray() << false;
        QTest::newRow("http_proxy") << 200 << QByteArray("http_proxy") << false;
        QTest::newRow("HTTP_PROXY") << 200 << QByteArray("HTTP_PROXY") << false;
        QTest::newRow("https, trusted") << 200 << QByteArray() << true;
    }
    void delivered()
    {
        QFETCH(int, answer);
        QFETCH(QByteArray, proxyVariable);
        QFETCH(bool, tls);
        TestCertificate certificate;
        std::unique_ptr<LoopbackServer> tlsServer;
        LoopbackServer* gateway = &t->server;
        if (tls) {
            QVERIFY(certificate.isValid());
            tlsServer = std::make_unique<LoopbackServer>(certificate.configuration);
            gateway = tlsServer.get();
            t->settings.gatewayUrl = gateway->url("/sms/sms.php");
            t->settings.trustedCertificates = certificate.certificateFile();
        }
        gateway->status = answer;
        LoggingProxy proxy(t->server.url("/"));
        if (!proxyVariable.isEmpty()) {
            // Loopback is never proxied: the gateway has a name that only the proxy knows.
            t->settings.gatewayUrl = QUrl("http://gateway.test/sms/sms.php");
            qputenv(proxyVariable.constData(), proxy.address());
        }
        startWithProfile();
        fill("1", "2", "3");
        StatusRecorder recorder(t->form1);
        send();
        QCOMPARE(recorder.captions(), QStringList({idle, sending, sent, idle}));
        QCOMPARE(gateway->requestsTo("/sms/sms.php").size(), 1);
        if (!proxyVariable.isEmpty())
            QCOMPARE(proxy.requestLines, QByteArrayList{"POST http://gateway.test/sms/sms.php HTTP/1.1"});
        const QString reason = QStringLiteral("Шлюз принял сообщение (ответ %1 Status).").arg(answer);
        QCOMPARE(status()->toolTip(), reason);
        // Told with the outcome, and gone with it: never read beside "idle".
        QCOMPARE(recorder.descriptions, QStringList({QString(), QString(), reason, QString()}));
    }

    // A gateway on loopback is reached directly, whatever proxy the environment names, even
    // one that is down.
    void loopbackPastADeadProxy_data()
    {
        QTest::addColumn<QByteArray>("proxyVariable");
        for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy"})
            QTest::newRow(name) << QByteArray(name);
    }
    void loopbackPastADeadProxy()
    {
        QFETCH(QByteArray, proxyVariable);
        qputenv(proxyVariable.constData(), LoopbackServer::refusedUrl("").toEncoded());
        startWithProfile();
        fill("1", "2", "3");
        StatusRecorder recorder(t->form1);
        send();
        QCOMPARE(recorder.captions(), QStringList({idle, sending, sent, idle}));
        QCOMPARE(t->gatewayRequests().size(), 1);
    }

    // A failed transfer is never reported as sent: the status line shows "not sent" for the
    // pause, then idle; the fields stay. Each click puts at most one request on the wire, and
    // the status line's tool tip tells why; where the whole request went out, that the
    // message may have been sent all the same.
    void failures_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<int>("requests");   // that reached the gateway
        QTest::addColumn<QString>("reason");
        const QString mayBeSent =
            " Сообщение было передано шлюзу целиком: возможно, оно отправлено.";
        QTest::newRow("http 500") << Fault::ServerError << 1
                                  << "Шлюз отказал (ответ 500 Status).";
        QTest::newRow("redirect") << Fault::Redirect << 1 << "Шлюз отказал (ответ 302 Found).";
        QTest::newRow("connection refused") << Fault::Refused << 0
                                            << "Сервер 127.0.0.1 отклонил соединение.";
        QTest::newRow("no answer") << Fault::Silent << 1
                                   << "Шлюз не ответил за 0,5 с." + mayBeSent;
        QTest::newRow("answer after the deadline") << Fault::LateAnswer << 1
                                                   << "Шлюз не ответил за 0,5 с." + mayBeSent;
        // One byte every 20 ms would go on for half an hour: the deadline is for the whole.
        QTest::newRow("trickling answer") << Fault::Trickle << 1
                                          << "Шлюз не ответил за 0,5 с." + mayBeSent;
        QTest::newRow("closes after the request")
            << Fault::ClosedAfterRequest << 1
            << "Шлюз закрыл соединение, не ответив." + mayBeSent;
        QTest::newRow("cuts its status line")
            << Fault::CutStatusLine << 1 << "Шлюз закрыл соединение, не ответив." + mayBeSent;
        QTest::newRow("name not found") << Fault::HostNotFound << 0
                                        << "Имя сервера gateway.invalid не найдено.";
        QTest::newRow("proxy refuses") << Fault::ProxyRefused << 0
                                       << "Прокси-сервер недоступен. Подробности: ";
        QTest::newRow("untrusted certificate")
            << Fault::UntrustedCertificate << 0
            << "Сертификат сервера 127.0.0.1 не прошел проверку: система ему не доверяет, срок "
               "его действия истек или он выдан другому серверу. Подробности: ";
    }
    void failures()
    {
        QFETCH(Fault, fault);
        QFETCH(int, requests);
        QFETCH(QString, reason);
        t->settings.transferTimeout = std::chrono::milliseconds(500);
        TestCertificate certificate;
        std::unique_ptr<LoopbackServer> tlsServer;
        switch (fault) {
        case Fault::ServerError:
            t->server.status = 500;
            break;
        case Fault::Refused:
            t->settings.gatewayUrl = LoopbackServer::refusedUrl("/sms/sms.php");
            break;
        case Fault::Silent:
            t->server.silent = true;
            break;
        case Fault::LateAnswer:
            t->server.delayMs = 1500;
            break;
        case Fault::Redirect:
            // Back to the gateway itself: a transfer that followed it would send again.
            t->server.rawAnswer = "HTTP/1.1 302 Found\r\nLocation: "
                                  + t->server.url("/sms/sms.php").toEncoded()
                                  + "\r\nContent-Length: 0\r\n\r\n";
            break;
        case Fault::Trickle:
            t->server.trickleMs = 20;
            break;
        case Fault::ClosedAfterRequest:
            t->server.rawAnswer = "";
            break;
        case Fault::CutStatusLine:
            t->server.rawAnswer = "HTTP/1.1 2";
            break;
        case Fault::HostNotFound:
            t->settings.gatewayUrl = QUrl("http://gateway.invalid/sms/sms.php");
            break;
        case Fault::ProxyRefused:
            t->settings.gatewayUrl = QUrl("http://gateway.test/sms/sms.php");
            qputenv("http_proxy", LoopbackServer::refusedUrl("").toEncoded());
            break;
        case Fault::UntrustedCertificate:
            QVERIFY(certificate.isValid());
            tlsServer = std::make_unique<LoopbackServer>(certificate.configuration);
            t->settings.gatewayUrl = tlsServer->url("/sms/sms.php");
            break;
        }
        startWithProfile();
        fill("1", "2", "3");
        StatusRecorder recorder(t->form1);
        QElapsedTimer clock;
        clock.start();
        send();
        if (fault == Fault::Trickle)
            qInfo("a trickling gateway ended in \"not sent\" %lld ms after the click, pause "
                  "included", clock.elapsed());
        QCOMPARE(recorder.captions(), QStringList({idle, sending, notSent, idle}));
        const qsizetype notSentAt = recorder.captions().indexOf(notSent);
        QCOMPARE(recorder.seen.at(notSentAt).color, QColor(255, 0, 0));
        QVERIFY(recorder.shownMs(notSentAt) >= TestProgram::shortPause.count());
        QCOMPARE(phone()->text(), "1");
        QCOMPARE(name()->text(), "2");
        QCOMPARE(message()->messageText(), "3");
        QVERIFY(t->answerer.boxes.isEmpty());
        const int received = int((tlsServer ? tlsServer.get() : &t->server)->requestsTo("/sms/sms.php").size());
        QCOMPARE(received, requests);
        QVERIFY2(status()->toolTip().startsWith(reason), qPrintable(status()->toolTip()));
        QCOMPARE(recorder.descriptions, QStringList({QString(), QString(), status()->toolTip(),
                                                     QString()}));

        if (fault == Fault::Trickle) {   // the transfer is free again for the next send
            t->server.trickleMs = 0;
            send();
            QCOMPARE(t->gatewayRequests().size(), 2);
            QCOMPARE(recorder.captions().mid(recorder.captions().size() - 2),
                     QStringList({sent, idle}));
        }
    }

    // An office proxy that asks for a password gets the one its address in the environment
    // gives; its refusal is the proxy's, whether it forwards plain HTTP or opens the way to
    // HTTPS, and the gateway never sees the message.
    void proxyAsksForPassword_data()
    {
        QTest::addColumn<QByteArray>("userInfo");   // in the proxy's address: "user:password@"
        QTest::addColumn<QString>("scheme");        // of the gateway
        QTest::addColumn<QString>("reason");        // empty: sent
        const QString noPassword = "Прокси-сервер требует имя и пароль (ответ 407), а в его "
                                   "адресе (переменная среды http_proxy, https_proxy или "
                                   "all_proxy) они не указаны.";
        QTest::newRow("password given") << QByteArray("clerk:s3cret@") << "http" << QString();
        QTest::newRow("no password") << QByteArray() << "http" << noPassword;
        QTest::newRow("no password, https") << QByteArray() << "https" << noPassword;
        QTest::newRow("wrong password")
            << QByteArray("clerk:guess@") << "http"
            << "Прокси-сервер не принял имя и пароль, указанные в его адресе (переменная "
               "среды http_proxy, https_proxy или all_proxy), ответ 407.";
    }
    void proxyAsksForPassword()
    {
        QFETCH(QByteArray, userInfo);
        QFETCH(QString, scheme);
        QFETCH(QString, reason);
        LoggingProxy proxy(t->server.url("/"));
        proxy.credentials = "clerk:s3cret";
        qputenv((scheme + "_proxy").toLatin1(), proxy.address().replace("//", "//" + userInfo));
        t->settings.gatewayUrl = QUrl(scheme + "://gateway.test/sms/sms.php");
        startWithProfile();
        fill("1", "2", "3");
        StatusRecorder recorder(t->form1);
        send();
        QCOMPARE(recorder.captions(), QStringList({idle, sending, reason.isEmpty() ? sent : notSent, idle}));
        QCOMPARE(t->gatewayRequests().size(), reason.isEmpty() ? 1 : 0);
        QCOMPARE(status()->toolTip(),
                 reason.isEmpty() ? QStringLiteral("Шлюз принял сообщение (ответ 200 Status).") : reason);
        QCOMPARE(proxy.authorizations.last(),
                 userInfo.isEmpty() ? QByteArray() : "Basic " + userInfo.chopped(1).toBase64());
    }

    // While a send is under way its tool tip tells nothing of how the last one ended.
    void lastReasonIsGoneWhileSending()
    {
        startWithProfile();
        fill("1", "2", "3");
        t->server.status = 500;
        QStringList whileSending;
        connect(sender(), &MessageSender::stateChanged, this, [&](StatusLine state) {
            if (state == StatusLine::Sending)
                whileSending << status()->toolTip() + status()->accessibleDescription();
        });
        send();
        QCOMPARE(status()->toolTip(), "Шлюз отказал (ответ 500 Status).");
        t->server.status = 200;
        send();
        QCOMPARE(whileSending, QStringList({"", ""}));
        QCOMPARE(status()->toolTip(), "Шлюз принял сообщение (ответ 200 Status).");
    }

    // Which proxy a send goes through, from the environment as a Linux desktop program reads it.
    void proxyChoice_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QStringList>("environment");   // NAME=value
        QTest::addColumn<QByteArray>("proxy");
        const QByteArray p("http://proxy:3128");
        QTest::newRow("none set") << "http://gw.example/" << QStringList() << QByteArray();
        QTest::newRow("http_proxy") << "http://gw.example/" << QStringList{"http_proxy=" + p} << p;
        QTest::newRow("HTTP_PROXY") << "http://gw.example/" << QStringList{"HTTP_PROXY=" + p} << p;
        QTest::newRow("lower case first")
            << "http://gw.example/" << QStringList{"http_proxy=" + p, "HTTP_PROXY=http://other:1"} << p;
        QTest::newRow("https by its own") << "https://gw.example/"
                                          << QStringList{"http_proxy=http://other:1", "HTTPS_PROXY=" + p}
                                          << p;
        QTest::newRow("all_proxy") << "https://gw.example/" << QStringList{"ALL_PROXY=" + p} << p;
        QTest::newRow("loopback name") << "http://localhost:8765/" << QStringList{"http_proxy=" + p}
                                       << QByteArray();
        QTest::newRow("name under localhost") << "http://gw.localhost/"
                                              << QStringList{"http_proxy=" + p} << QByteArray();
        QTest::newRow("loopback address") << "http://127.0.0.2/" << QStringList{"http_proxy=" + p}
                                          << QByteArray();
        QTest::newRow("IPv6 loopback") << "http://[::1]:8765/" << QStringList{"http_proxy=" + p}
                                       << QByteArray();
        QTest::newRow("IPv4 loopback written as IPv6")
            << "http://[::ffff:127.0.0.1]/" << QStringList{"http_proxy=" + p} << QByteArray();
        QTest::newRow("address next to loopback") << "http://128.0.0.1/"
                                                  << QStringList{"http_proxy=" + p} << p;
        QTest::newRow("IPv6 address next to loopback") << "http://[::2]/"
                                                       << QStringList{"http_proxy=" + p} << p;
        QTest::newRow("no_proxy host") << "http://gw.example/"
                                       << QStringList{"http_proxy=" + p, "no_proxy=a.b, gw.example"}
                                       << QByteArray();
        QTest::newRow("NO_PROXY domain") << "http://sms.gw.example/"
                                         << QStringList{"http_proxy=" + p, "NO_PROXY=.gw.example"}
                                         << QByteArray();
        QTest::newRow("no_proxy domain is no suffix of a word")
            << "http://notgw.example/" << QStringList{"http_proxy=" + p, "no_proxy=gw.example"} << p;
        QTest::newRow("no_proxy *") << "http://gw.example/" << QStringList{"http_proxy=" + p, "no_proxy=*"}
                                    << QByteArray();
        QTest::newRow("no_proxy other port") << "http://gw.example/"
                                             << QStringList{"http_proxy=" + p, "no_proxy=gw.example:8080"}
                                             << p;
        QTest::newRow("no_proxy same port") << "http://gw.example:8080/"
                                            << QStringList{"http_proxy=" + p, "no_proxy=gw.example:8080"}
                                            << QByteArray();
        QTest::newRow("no_proxy http's port written out")
            << "http://gw.example/" << QStringList{"http_proxy=" + p, "no_proxy=gw.example:80"}
            << QByteArray();
        QTest::newRow("no_proxy https's port written out")
            << "https://gw.example/" << QStringList{"https_proxy=" + p, "no_proxy=gw.example:443"}
            << QByteArray();
        QTest::newRow("no_proxy https's port, for http")
            << "http://gw.example/" << QStringList{"http_proxy=" + p, "no_proxy=gw.example:443"}
            << p;
    }
    void proxyChoice()
    {
        QFETCH(QString, url);
        QFETCH(QStringList, environment);
        QFETCH(QByteArray, proxy);
        const auto lookUp = [&](const char* name) {
            for (const QString& entry : environment) {
                if (entry.section(u'=', 0, 0) == QLatin1String(name))
                    return entry.section(u'=', 1).toLatin1();
            }
            return QByteArray();
        };
        QCOMPARE(proxyFor(QUrl(url), lookUp), proxy);
    }

    // The answer's body is thrown away unread: a gateway that answers with 1000 MB leaves the
    // program's memory where it was.
    void hugeAnswerIsNotKept()
    {
        startWithProfile();
        t->server.bodySize = 1000LL * 1024 * 1024;
        fill("1", "2", "3");
        // The browser engine has started and shown its page first.
        t->server.page = "<html><title>loaded</title><body>page</body></html>";
        QTRY_VERIFY(t->find<QWidget>("WebBrowser1"));
        QTRY_COMPARE_WITH_TIMEOUT(t->find<QWidget>("WebBrowser1")->property("title").toString(),
                                  "loaded", 20000);
        QVERIFY(resetPeakMemory());
        const qint64 peakBefore = peakMemoryKiB();
        StatusRecorder recorder(t->form1);
        send();
        QCOMPARE(recorder.captions(), QStringList({idle, sending, sent, idle}));
        const qint64 growthKiB = peakMemoryKiB() - peakBefore;
        qInfo("peak memory grew by %lld KiB while the gateway offered a 1000 MB answer "
              "(%lld bytes of it sent)", growthKiB, t->server.bytesAnswered);
        QVERIFY2(growthKiB < 100 * 1024, "the answer was kept in memory");
    }

    void emptyFields_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("all empty") << "" << "" << "";
        QTest::newRow("phone") << "" << "n" << "m";
        QTest::newRow("name") << "p" << "" << "m";
        QTest::newRow("message") << "p" << "n" << "";
    }
    void emptyFields()
    {
        QFETCH(QString, phone);
        QFETCH(QString, name);
        QFETCH(QString, message);
        startWithProfile();
        fill(phone, name, message);
        QSignalSpy states(sender(), &MessageSender::stateChanged);
        send();
        QCOMPARE(t->answerer.boxes.size(), 1);
        QCOMPARE(t->answerer.boxes.first(),
                 (ModalAnswerer::Box{"Ошибка шлюза", "Заполните все поля!",
                                     QMessageBox::Critical}));
        QCOMPARE(status()->text(), idle);
        QVERIFY(states.isEmpty());   // nothing went out
    }

    void unencodableFieldIsRefused()
    {
        startWithProfile();
        fill("1", "2", "3");
        typeText(message(), "✓");
        QSignalSpy states(sender(), &MessageSender::stateChanged);
        send();
        QCOMPARE(t->answerer.boxes.size(), 1);
        QCOMPARE(t->answerer.boxes.first().icon, QMessageBox::Critical);
        QCOMPARE(status()->text(), idle);
        QVERIFY(states.isEmpty());
        QVERIFY(t->gatewayRequests().isEmpty());
    }

    void clearingOff()
    {
        startWithProfile();
        QAction* clean = t->form1->findChild<QAction*>("mClean");
        QVERIFY(clean->isChecked());
        clean->trigger();
        QVERIFY(!clean->isChecked());
        fill("7", "Имя", "Текст");
        send();
        QCOMPARE(t->gatewayRequests().size(), 1);
        QCOMPARE(phone()->text(), "7");
        QCOMPARE(name()->text(), "Имя");
        QCOMPARE(message()->messageText(), "Текст");
        QCOMPARE(status()->text(), idle);
    }

    // A second click while the first send waits runs a whole nested send that the busy
    // transfer refuses: one request only, the nested send says why it was not sent and then
    // gives the status line back to the send still under way, which ends as sent.
    void secondClickDuringSend()
    {
        startWithProfile();
        t->server.delayMs = 800;   // a slow gateway: the first request is still out
        fill("1", "2", "3");
        StatusRecorder recorder(t->form1);
        QStringList reasons;
        connect(sender(), &MessageSender::stateChanged, this, [&] {
            reasons << status()->toolTip();
        });
        connect(&t->server, &LoopbackServer::received, this, [this](const QByteArray& path) {
            if (path == "/sms/sms.php")
                QTimer::singleShot(0, this, [this] { send(); });
        });
        send();
        QCOMPARE(t->gatewayRequests().size(), 1);
        QCOMPARE(recorder.captions(), QStringList({idle, sending, notSent, sending, sent, idle}));
        QCOMPARE(reasons.at(1), "Предыдущее сообщение еще отправляется.");
        QCOMPARE(reasons.at(2), "");   // the first send, under way again, has no reason yet
        QCOMPARE(reasons.at(4), "Шлюз принял сообщение (ответ 200 Status).");
    }

    // One press is one message, by the events' own times as the X server stamps them. A key
    // held for 3 s sends once: it repeats after 660 ms, then 25 times a second, each repeat a
    // release and a press at one time, which Qt's xcb back end leaves unmarked as often as
    // not (here always); a release with no press at its time lets the key go, and a press
    // after it sends again. Clicks in a row, each within the double-click interval of the one
    // before, are one gesture however long the row; a click the interval after the last is a
    // press of its own. Each event comes once the transfer is free, so that a press taken for
    // a new one would send. On the X server (tst_desktop) how many repeats go unmarked, and
    // how far apart the clicks come, is up to the machine; here every case comes every time.
    void onePressOneMessage_data()
    {
        QTest::addColumn<int>("key");               // 0: clicks
        QTest::addColumn<QList<int>>("pressesMs");  // when each press or click comes
        QTest::addColumn<int>("requests");
        const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
        QTest::newRow("Enter held") << int(Qt::Key_Return) << QList<int>{0} << 1;
        QTest::newRow("Space held") << int(Qt::Key_Space) << QList<int>{0} << 1;
        QTest::newRow("Enter held, let go, pressed again")
            << int(Qt::Key_Return) << QList<int>{0, 3100} << 2;
        QTest::newRow("triple click, 220 ms apart") << 0 << QList<int>{0, 220, 440} << 1;
        QTest::newRow("triple click, 80 ms apart") << 0 << QList<int>{0, 80, 160} << 1;
        QTest::newRow("clicks a double-click interval apart") << 0 << QList<int>{0, interval}
                                                               << 2;
    }
    void onePressOneMessage()
    {
        QFETCH(int, key);
        QFETCH(QList<int>, pressesMs);
        QFETCH(int, requests);
        startWithProfile();
        fill("1", "2", "3");
        QPushButton* button = sendButton();
        const QPointF middle = QRectF(button->rect()).center();
        const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
        const ulong start = 1'000'000;
        // Each event with its time after the start.
        std::vector<std::pair<int, std::unique_ptr<QInputEvent>>> events;
        const auto add = [&](int ms, QInputEvent* event) { events.emplace_back(ms, event); };
        const QString text = key == Qt::Key_Space ? " " : "\r";
        for (qsizetype i = 0; i < pressesMs.size(); ++i) {
            const int at = pressesMs.at(i);
            if (key) {
                add(at, new QKeyEvent(QEvent::KeyPress, key, {}, text));
                for (int repeat = at + 660; repeat <= at + 3000; repeat += 40) {
                    add(repeat, new QKeyEvent(QEvent::KeyRelease, key, {}, text));
                    add(repeat, new QKeyEvent(QEvent::KeyPress, key, {}, text));
                }
                add(at + 3010, new QKeyEvent(QEvent::KeyRelease, key, {}, text));
                continue;
            }
            const auto mouse = [&](QEvent::Type type, Qt::MouseButtons held) {
                add(at, new QMouseEvent(type, middle, button->mapToGlobal(middle), Qt::LeftButton,
                                        held, {}));
            };
            // The second of two quick clicks comes as a double click, not the third.
            const bool second = i % 2 == 1 && at - pressesMs.at(i - 1) < interval;
            mouse(second ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress, Qt::LeftButton);
            mouse(QEvent::MouseButtonRelease, Qt::NoButton);
        }

        // Handed out from the event loop, which the send keeps turning while it waits.
        const QObject stepping;
        size_t next = 0;
        bool queued = false;
        std::function<void()> step;
        const auto later = [&] {
            if (!std::exchange(queued, true))
                QTimer::singleShot(0, &stepping, step);
        };
        step = [&] {
            queued = false;
            // Once the transfer is free: the send's next change of state resumes.
            if (next == events.size() || sender()->state() == StatusLine::Sending)
                return;
            auto& [ms, event] = events.at(next++);
            event->setTimestamp(start + ulong(ms));
            QApplication::sendEvent(button, event.get());
            later();
        };
        connect(sender(), &MessageSender::stateChanged, &stepping, later);
        later();
        QTRY_COMPARE_WITH_TIMEOUT(next, events.size(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(status()->text(), idle, 30000);
        QCOMPARE(t->gatewayRequests().size(), requests);
    }

    void counter_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expectedText");
        QTest::addColumn<QString>("expectedCounter");
        QTest::newRow("empty") << "" << "" << "200";
        QTest::newRow("200") << QString(200, u'я') << QString(200, u'я') << "0";
        QTest::newRow("201 typed") << QString(201, u'a') << QString(200, u'a') << "0";
        QTest::newRow("line break counts two") << "ab\ncd" << "ab\r\ncd" << "194";
        QTest::newRow("no room for a line break") << QString(199, u'a') + "\n"
                                                  << QString(199, u'a') << "1";
    }
    void counter()
    {
        QFETCH(QString, typed);
        QFETCH(QString, expectedText);
        QFETCH(QString, expectedCounter);
        startWithProfile();
        message()->setFocus();
        typeText(message(), typed);
        QCOMPARE(message()->messageText(), expectedText);
        QCOMPARE(counterText(), expectedCounter);
    }

    // The counter's tool tips tell how many SMS the whole text that goes out is billed as: the
    // message, CR, "Message from: " and the name.
    void costToolTip_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("tip");
        const QString one160 = QStringLiteral("SMS-сообщений: 1 (по 160 символов)");
        const QString two153 = QStringLiteral("SMS-сообщений: 2 (по 153 символа)");
        // "\rMessage from: N" is 16 characters.
        QTest::newRow("160 GSM in all") << QString(144, u'a') << "N" << one160;
        QTest::newRow("161 GSM in all") << QString(145, u'a') << "N" << two153;
        QTest::newRow("70 with a Cyrillic letter") << "я" + QString(53, u'a') << "N"
                                                   << "SMS-сообщений: 1 (по 70 символов)";
        QTest::newRow("71 with a Cyrillic letter") << QString(54, u'a') + "я" << "N"
                                                   << "SMS-сообщений: 2 (по 67 символов)";
        QTest::newRow("134 Cyrillic in all") << QString(118, u'я') << "N"
                                             << "SMS-сообщений: 2 (по 67 символов)";
        QTest::newRow("135 Cyrillic in all") << QString(119, u'я') << "N"
                                             << "SMS-сообщений: 3 (по 67 символов)";
        // 306 septets: two segments of 153, unless an escape pair would straddle them.
        QTest::newRow("escape pair at a segment boundary")
            << QString(152, u'a') + "€" << QString(137, u'a')
            << "SMS-сообщений: 3 (по 153 символа)";
        QTest::newRow("escape pair inside a segment") << "€" + QString(152, u'a')
                                                      << QString(137, u'a') << two153;
        QTest::newRow("typed line break is CR LF") << QString(143, u'a') + "\n" << "N" << two153;
    }
    void costToolTip()
    {
        QFETCH(QString, message);
        QFETCH(QString, name);
        QFETCH(QString, tip);
        startWithProfile();
        this->name()->setText(name);
        this->message()->setPlainText(message);
        QCOMPARE(t->find<QLabel>("lbCount")->toolTip(), tip);
        QCOMPARE(t->find<QLabel>("Label7")->toolTip(), tip);
        QCOMPARE(counterText(), QString::number(200 - this->message()->messageText().size()));
    }

    // A paste keeps its beginning, as far as the 200 characters go; a line break weighs two
    // there too.
    void pasteIsCutToTheLimit_data()
    {
        QTest::addColumn<QString>("typed");   // before the paste, which goes in front of it
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("counter");
        QTest::newRow("into a text") << "ab" << QString(150, u'x') + "\r\n" + QString(100, u'y')
                                     << QString(150, u'x') + "\r\n" + QString(46, u'y') + "ab"
                                     << "0";
        QTest::newRow("line breaks at the cut") << "" << QString(198, u'x') + "\n\ny"
                                                << QString(198, u'x') + "\r\n" << "0";
    }
    void pasteIsCutToTheLimit()
    {
        QFETCH(QString, typed);
        QFETCH(QString, pasted);
        QFETCH(QString, expected);
        QFETCH(QString, counter);
        startWithProfile();
        typeText(message(), typed);
        message()->moveCursor(QTextCursor::Start);
        QApplication::clipboard()->setText(pasted);
        message()->paste();
        QCOMPARE(message()->messageText(), expected);
        QCOMPARE(counterText(), counter);
    }

    void firstStartCreatesProfile()
    {
        QVERIFY(t->start());
        QCOMPARE(t->answerer.boxes.size(), 1);
        QCOMPARE(t->answerer.boxes.first(),
                 (ModalAnswerer::Box{"Первая загрузка Quorvel",
                                     "Файл профайла не найден.\r\nПрограмма создаст "
                                     "вышеуказанный файл по умолчанию в Вашу рабочую директорию.",
                                     QMessageBox::Information}));
        QCOMPARE(t->readFile("profile.kvd"), QByteArray("\r\n\r\n\r\n\r\n\r\n"));
        QVERIFY(name()->text().isEmpty());
        QVERIFY(t->form1->isVisible());
        QCOMPARE(status()->text(), idle);
        QCOMPARE(counterText(), "200");
        // The project's version, with all four of its numbers.
        QStringList version = QString(QUORVEL_PROJECT_VERSION).split(u'.');
        while (version.size() < 4)
            version << "0";
        QCOMPARE(t->find<QLabel>("Label6")->text(), "Версия: " + version.join(u'.'));
    }

    void laterStartTakesFirstLine()
    {
        const QByteArray profile("  Ivan \r\nPetrov\r\n\r\n\r\n\r\n");
        t->writeFile("profile.kvd", profile);
        QVERIFY(t->start());
        QVERIFY(t->answerer.boxes.isEmpty());
        QCOMPARE(name()->text(), "  Ivan ");
        QCOMPARE(t->readFile("profile.kvd"), profile);
    }

    // A profile that cannot be read as five lines is reported and never overwritten.
    void unreadableProfileIsLeftAlone_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("name");
        QTest::newRow("short") << QByteArray("Ivan\r\nPetrov\r\n") << "Ivan";
        QTest::newRow("phone line missing")
            << QByteArray("Ivan\r\nPetrov\r\nIvanovich\r\nivan@mail.ru\r\n") << "Ivan";
        QTest::newRow("empty") << QByteArray() << "";
    }
    void unreadableProfileIsLeftAlone()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, name);
        t->writeFile("profile.kvd", bytes);
        QVERIFY(t->start());
        QCOMPARE(t->answerer.boxes.size(), 1);
        QCOMPARE(t->answerer.boxes.first().icon, QMessageBox::Critical);
        QCOMPARE(t->answerer.boxes.first().title, "Ошибка профайла");
        QCOMPARE(this->name()->text(), name);
        QCOMPARE(t->readFile("profile.kvd"), bytes);
    }

    void profileThatIsADirectory()
    {
        QVERIFY(QDir(t->dir.path()).mkdir("profile.kvd"));
        QVERIFY(t->start());
        QCOMPARE(t->answerer.boxes.size(), 1);
        QCOMPARE(t->answerer.boxes.first().icon, QMessageBox::Critical);
        QVERIFY(t->answerer.boxes.first().text.contains("папка"));
        QVERIFY(t->form1->isVisible());
        QVERIFY(QFileInfo(t->path("profile.kvd")).isDir());
    }

    void unwritableAppDirKeepsRunning()
    {
        t->writeFile("plain", "a file, so nothing can be made under it");
        t->settings.appDir = t->path("plain");
        QVERIFY(t->start());
        QCOMPARE(t->answerer.boxes.size(), 2);
        QCOMPARE(t->answerer.boxes.at(0).icon, QMessageBox::Information);
        QCOMPARE(t->answerer.boxes.at(1).icon, QMessageBox::Critical);
        QVERIFY(t->answerer.boxes.at(1).text.startsWith("Не удалось создать файл профайла."));
        QVERIFY(t->form1->isVisible());
        QVERIFY(name()->text().isEmpty());
    }

    // Closing the main window in the middle of a send ends the program there: nothing
    // after the wait runs.
    void closingDuringSendEndsAtOnce()
    {
        startWithProfile();
        t->server.silent = true;
        fill("1", "2", "3");
        connect(&t->server, &LoopbackServer::received, this, [this](const QByteArray& path) {
            if (path == "/sms/sms.php")
                t->form1->close();
        });
        send();
        QCOMPARE(t->gatewayRequests().size(), 1);
        QCOMPARE(status()->text(), sending);
        QCOMPARE(message()->messageText(), "3");
        QVERIFY(!t->form1->isVisible());
        QVERIFY(programHasEnded());
        recoverFromEnd();
    }

    void exitMenuEndsDuringPause()
    {
        startWithProfile();
        fill("1", "2", "3");
        StatusRecorder recorder(t->form1);
        connect(sender(), &MessageSender::stateChanged, this, [this](StatusLine state) {
            if (state == StatusLine::Sent)
                QTimer::singleShot(0, t->form1, [this] {
                    t->form1->findChild<QAction*>("mnuExit")->trigger();
                });
        });
        send();
        QCOMPARE(recorder.captions(), QStringList({idle, sending, sent}));
        QCOMPARE(message()->messageText(), "3");
        QVERIFY(programHasEnded());
        recoverFromEnd();
    }
};

QTEST_MAIN(SendingTest)
#include "tst_sending.moc"
