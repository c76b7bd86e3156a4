#include "gateway/RequestBody.h"
#include "groupsend/GroupSendWindow.h"
#include "storage/GroupFile.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TestProgram.h"
#include "textfiles/Ansi.h"
#include "windowkit/MessageEdit.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

using storage::Group;
using storage::MemberState;
using textfiles::FileStatus;
using windowkit::FormId;
using windowkit::MessageEdit;

namespace {

constexpr int subscribers = 5;
const QString message = QStringLiteral("Прием 14-го переносится на 15-е & в 10:00");

QByteArray ansi(const QString& text)
{
    return *textfiles::Ansi::encode(text);
}

QString phoneOf(int i)
{
    return QStringLiteral("7900000000%1").arg(i + 1);
}

// The phone a gateway request went to.
QString phoneIn(const LoopbackServer::Request& request)
{
    const QByteArray& body = request.body;
    const qsizetype from = body.indexOf("&phone=") + 7;
    return QString::fromLatin1(body.mid(from, body.indexOf("&message=") - from));
}

QMap<QString, int> requestsPerPhone(const QList<LoopbackServer::Request>& requests)
{
    QMap<QString, int> counts;
    for (const auto& r : requests)
        ++counts[phoneIn(r)];
    return counts;
}

QList<MemberState> statesOnDisk(const QString& appDir)
{
    return storage::readGroup(appDir).group.states;
}

// A book of five, a profile whose name signs the messages.
struct Fixture {
    TestProgram t;
    QPointer<GroupSendWindow> window;

    Fixture()
    {
        // No browser: the page is no part of these cases.
        t.settings.panelModule = t.path(QStringLiteral("no-panel.so"));
        QByteArray book;
        for (int i = 0; i < subscribers; ++i)
            book += ansi(QStringLiteral("Пациент|№%1|%2|p%1@example.org\r\n").arg(i + 1).arg(phoneOf(i)));
        t.writeFile(QStringLiteral("abooks.kvd"), book);
        t.writeFile(QStringLiteral("profile.kvd"), ansi(QStringLiteral("Клиника\r\n\r\n\r\n\r\n\r\n")));
    }

    // Opened from the main window's menu key, as a user does.
    [[nodiscard]] bool open()
    {
        if (!t.form1 && !t.start())
            return false;
        if (!t.pressCtrl(Qt::Key_G))
            return false;
        window = t.program->forms().loaded<GroupSendWindow>(FormId::GroupSend);
        return window && QTest::qWaitForWindowActive(window);
    }
    GroupSender* sender() const { return window->findChild<GroupSender*>(); }
    QTableView* grid() const { return window->findChild<QTableView*>(QStringLiteral("grid")); }
    QString progressText() const
    {
        return window->findChild<QLabel*>(QStringLiteral("progressText"))->text();
    }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const
    {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    }
    // Every subscriber chosen, the message typed and sent, by keys alone.
    void chooseAllAndSend()
    {
        key(Qt::Key_A, Qt::ControlModifier);
        typeText(window->findChild<MessageEdit*>(QStringLiteral("txtMessage")), message);
        key(Qt::Key_Return, Qt::ControlModifier);
    }
    [[nodiscard]] bool waitForEnd(QSignalSpy& finished) const
    {
        if (finished.size() > 0 || finished.wait(30000))
            return true;
        qWarning() << progressText() << QApplication::focusWidget();
        return false;
    }
};

} // namespace

class GroupSendTest : public QObject
{
    Q_OBJECT

private slots:
    void fileKeepsEveryMembersFate_data();
    void fileKeepsEveryMembersFate();
    void sendsTheMainWindowsRequestOnceToEachChosen();
    void waitsOutTooManyRequestsAndAsksAgain();
    void stopLetsTheRequestEndAndSendsNoMore();
    void fullDiskStopsTheGroup_data();
    void fullDiskStopsTheGroup();
    void killedAndStartedAgainNoPhoneGetsTwo_data();
    void killedAndStartedAgainNoPhoneGetsTwo();
};

void GroupSendTest::fileKeepsEveryMembersFate_data()
{
    QTest::addColumn<QByteArray>("events");
    QTest::addColumn<QList<MemberState>>("states");
    using S = MemberState;
    QTest::newRow("none yet") << QByteArray() << QList<S>{S::Waiting, S::Waiting, S::Waiting};
    QTest::newRow("going out, no answer") << QByteArray("> 1\r\n")
                                          << QList<S>{S::Unknown, S::Waiting, S::Waiting};
    QTest::newRow("sent, then under way")
        << QByteArray("> 1\r\n+ 1\r\n> 2\r\n") << QList<S>{S::Sent, S::Unknown, S::Waiting};
    QTest::newRow("asked to wait") << QByteArray("> 1\r\n. 1\r\n")
                                   << QList<S>{S::Waiting, S::Waiting, S::Waiting};
    QTest::newRow("refused, reason kept")
        << QByteArray("> 3\r\n- 3 \xCE\xF2\xEA\xE0\xE7\r\n")
        << QList<S>{S::Waiting, S::Waiting, S::NotSent};
    // A change cut short by a power cut was never followed by its request.
    QTest::newRow("a torn last line") << QByteArray("> 1\r\n+ 1\r\n> 2")
                                      << QList<S>{S::Sent, S::Waiting, S::Waiting};
}

void GroupSendTest::fileKeepsEveryMembersFate()
{
    QFETCH(QByteArray, events);
    QFETCH(QList<MemberState>, states);
    Group group;
    group.message = QStringLiteral("Строка\r\nвторая \\ с чертой");
    group.signature = QStringLiteral("Клиника");
    group.lines = storage::BookLines(ansi(QStringLiteral("А|Б|791|a@b\r\nВ|Г|792|\r\n|||\r\n")));
    group.states.fill(MemberState::Waiting, 3);
    const QByteArray head = storage::groupFileBytes(group);
    // Windows-1251, CR LF, the message on one line.
    QCOMPARE(head, ansi(QStringLiteral("Рассылка Quorvel\r\nКлиника\r\nСтрока\\r\\nвторая \\\\ с "
                                       "чертой\r\n3\r\nА|Б|791|a@b\r\nВ|Г|792|\r\n|||\r\n")));

    const storage::GroupRead read = storage::parseGroup(head + events);
    QCOMPARE(read.status, FileStatus::Ok);
    QCOMPARE(read.group.states, states);
    QCOMPARE(read.group.message, group.message);
    QCOMPARE(read.group.lines.line(1), QByteArrayView(ansi(QStringLiteral("В|Г|792|"))));
    if (states.last() == MemberState::NotSent)
        QCOMPARE(read.group.reasons.value(2), QStringLiteral("Отказ"));
    // Written again whole, it reads the same.
    QCOMPARE(storage::parseGroup(storage::groupFileBytes(read.group)).group.states, states);
}

void GroupSendTest::sendsTheMainWindowsRequestOnceToEachChosen()
{
    Fixture f;
    // Without a phone: never a request, as the single send refuses an empty field.
    f.t.writeFile(QStringLiteral("abooks.kvd"), f.t.readFile(QStringLiteral("abooks.kvd"))
                                                   + ansi(QStringLiteral("Без|Номера||\r\n")));
    QVERIFY(f.open());
    auto* signature = f.window->findChild<QLineEdit*>(QStringLiteral("txtName"));
    QCOMPARE(signature->text(), QStringLiteral("Клиника"));
    // All, then the second one unticked from the keyboard.
    f.key(Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(f.window->findChild<QLabel*>(QStringLiteral("chosenLabel"))->text(),
             QStringLiteral("Выбрано: 6 из 6"));
    QCOMPARE(QApplication::focusWidget(), f.grid());
    f.key(Qt::Key_Down);
    f.key(Qt::Key_Space);
    // Found by its e-mail, and unticked too.
    f.key(Qt::Key_F, Qt::ControlModifier);
    typeText(QApplication::focusWidget(), QStringLiteral("P3@"));
    QCOMPARE(f.grid()->currentIndex().row(), 2);
    f.key(Qt::Key_Escape);
    QCOMPARE(QApplication::focusWidget(), f.grid());
    f.key(Qt::Key_Space);
    QCOMPARE(f.window->findChild<QLabel*>(QStringLiteral("chosenLabel"))->text(),
             QStringLiteral("Выбрано: 4 из 6"));
    auto* text = f.window->findChild<MessageEdit*>(QStringLiteral("txtMessage"));
    typeText(text, message);
    QCOMPARE(f.window->findChild<QLabel*>(QStringLiteral("lbCount"))->text(),
             QString::number(200 - message.size()));
    QSignalSpy finished(f.sender(), &GroupSender::finished);
    f.key(Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(f.waitForEnd(finished));
    QCOMPARE(finished.first().at(0).toBool(), false);

    const auto requests = f.t.gatewayRequests();
    QCOMPARE(requests.size(), 3);
    QCOMPARE(requestsPerPhone(requests),
             (QMap<QString, int>{{phoneOf(0), 1}, {phoneOf(3), 1}, {phoneOf(4), 1}}));
    // In the book's order, one after another, each as the state column shows it.
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(phoneIn(requests[i]), phoneOf(i == 0 ? 0 : i + 2));
        QCOMPARE(f.grid()->model()->index(i, 4).data().toString(), QStringLiteral("отправлено"));
    }
    QCOMPARE(f.grid()->model()->index(3, 4).data().toString(),
             QStringLiteral("не отправлено: У абонента нет номера телефона."));
    QVERIFY(f.progressText().startsWith(
        QStringLiteral("Рассылка завершена: отправлено 3, не отправлено 1,")));
    QVERIFY(!QFile::exists(storage::groupFilePath(f.t.dir.path())));

    // The very request that the main window makes for that phone.
    f.t.form1->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.t.form1));
    f.t.find<QLineEdit>(QStringLiteral("txtPhone"))->setText(phoneOf(0));
    f.t.find<MessageEdit>(QStringLiteral("txtMessage"))->setPlainText(message);
    f.t.find<QPushButton>(QStringLiteral("Command1"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(f.t.gatewayRequests().size(), 4, 10000);
    const auto single = f.t.gatewayRequests().last();
    QCOMPARE(requests.first().method, single.method);
    QCOMPARE(requests.first().path, single.path);
    QCOMPARE(requests.first().headers.value("content-type"), single.headers.value("content-type"));
    QCOMPARE(requests.first().body, single.body);
}

void GroupSendTest::waitsOutTooManyRequestsAndAsksAgain()
{
    Fixture f;
    QElapsedTimer clock;
    QList<qint64> askedAt;
    f.t.server.answerFor = [&](const LoopbackServer::Request& r) {
        if (phoneIn(r) != phoneOf(1))
            return std::pair(200, QByteArray());
        askedAt.append(clock.elapsed());
        return askedAt.size() == 1 ? std::pair(429, QByteArray("Retry-After: 1\r\n"))
                                   : std::pair(200, QByteArray());
    };
    QVERIFY(f.open());
    QSignalSpy finished(f.sender(), &GroupSender::finished);
    QSignalSpy waiting(f.sender(), &GroupSender::waitingForGateway);
    clock.start();
    f.chooseAllAndSend();
    QVERIFY(waiting.wait(10000));
    // While it waits, the file says nothing went out to that member.
    QCOMPARE(statesOnDisk(f.t.dir.path()).at(1), MemberState::Waiting);
    QVERIFY(f.progressText().contains(QStringLiteral("Шлюз просит подождать 1 с")));
    QVERIFY(f.waitForEnd(finished));
    QCOMPARE(askedAt.size(), 2);
    QVERIFY2(askedAt[1] - askedAt[0] >= 1000, qPrintable(QString::number(askedAt[1] - askedAt[0])));
    const auto counts = requestsPerPhone(f.t.gatewayRequests());
    QCOMPARE(counts.value(phoneOf(1)), 2);
    QCOMPARE(counts.size(), subscribers);
    QCOMPARE(f.grid()->model()->index(1, 4).data().toString(), QStringLiteral("отправлено"));
}

void GroupSendTest::stopLetsTheRequestEndAndSendsNoMore()
{
    Fixture f;
    f.t.server.delayMs = 300;
    QVERIFY(f.open());
    QSignalSpy finished(f.sender(), &GroupSender::finished);
    QObject stopper;
    connect(&f.t.server, &LoopbackServer::received, &stopper, [&] {
        if (f.t.gatewayRequests().size() == 2)
            f.key(Qt::Key_T, Qt::ControlModifier);   // "Остановить"
    });
    f.chooseAllAndSend();
    QVERIFY(f.waitForEnd(finished));
    QCOMPARE(finished.first().at(0).toBool(), true);
    QCOMPARE(f.t.gatewayRequests().size(), 2);
    using S = MemberState;
    // The request under way was let end: its member is sent; the rest wait, on disk too.
    const QList<S> expected{S::Sent, S::Sent, S::Waiting, S::Waiting, S::Waiting};
    QCOMPARE(f.sender()->group().states, expected);
    QCOMPARE(statesOnDisk(f.t.dir.path()), expected);

    // The rest, later, from the same window: the waiting ones come chosen.
    stopper.disconnect();
    f.t.server.delayMs = 0;
    f.grid()->setFocus();
    f.key(Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(finished.wait(30000));
    QCOMPARE(f.t.gatewayRequests().size(), subscribers);
    QCOMPARE(requestsPerPhone(f.t.gatewayRequests()).values(), QList<int>(subscribers, 1));
}

void GroupSendTest::fullDiskStopsTheGroup_data()
{
    using S = MemberState;
    QTest::addColumn<qsizetype>("roomBeyondTheGroup");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QList<S>>("onDisk");
    // Not even the group fits: nothing goes out and no file stays.
    QTest::newRow("no room for the group") << qsizetype(-1) << 0 << QStringLiteral("Рассылка не начата")
                                           << QList<S>{};
    // Room for the group and its first two changes ("> 1", then "+ 1" with "> 2"): the second
    // one's answer did not reach the disk, so it is unknown, never sent again on its own.
    QTest::newRow("room for two changes") << qsizetype(5 + 10 + 5) << 2 << QStringLiteral("Рассылка остановлена")
                                          << QList<S>{S::Sent, S::Unknown, S::Waiting, S::Waiting, S::Waiting};
}

void GroupSendTest::fullDiskStopsTheGroup()
{
    QFETCH(qsizetype, roomBeyondTheGroup);
    QFETCH(int, requests);
    QFETCH(QString, box);
    QFETCH(QList<MemberState>, onDisk);
    Fixture f;
    QVERIFY(f.open());
    QSignalSpy finished(f.sender(), &GroupSender::finished);
    QSignalSpy notStarted(f.sender(), &GroupSender::notStarted);
    Group group;
    group.message = message;
    group.signature = QStringLiteral("Клиника");
    group.lines = storage::BookLines(f.t.readFile(QStringLiteral("abooks.kvd")));
    group.states.fill(MemberState::Waiting, subscribers);
    {
        FileSizeLimit full(rlim_t(storage::groupFileBytes(group).size() + roomBeyondTheGroup));
        f.chooseAllAndSend();
        QTRY_VERIFY_WITH_TIMEOUT(finished.size() + notStarted.size() > 0, 30000);
    }
    QCOMPARE(f.t.gatewayRequests().size(), requests);
    QCOMPARE(f.t.answerer.boxes.size(), 1);
    QVERIFY(f.t.answerer.boxes.first().text.startsWith(box));
    QCOMPARE(statesOnDisk(f.t.dir.path()), onDisk);
}

void GroupSendTest::killedAndStartedAgainNoPhoneGetsTwo_data()
{
    QTest::addColumn<int>("killAtRequest");
    QTest::newRow("the first") << 1;
    QTest::newRow("in the middle") << 3;
    QTest::newRow("the last") << subscribers;
}

void GroupSendTest::killedAndStartedAgainNoPhoneGetsTwo()
{
    QFETCH(int, killAtRequest);
    Fixture f;
    // Answers come late enough that the kill lands while the request waits for one.
    f.t.server.delayMs = 200;
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    QObject killer;
    connect(&f.t.server, &LoopbackServer::received, &killer, [&] {
        if (f.t.gatewayRequests().size() == killAtRequest)
            program.kill();
    });
    const QStringList arguments{f.t.dir.path(), f.t.settings.gatewayUrl.toString()};
    // The gateway runs in this process: the waits keep its events going.
    QSignalSpy ended(&program, &QProcess::finished);
    program.start(QStringLiteral(GROUP_SEND), arguments + QStringList{QStringLiteral("new")});
    QVERIFY(ended.wait(30000));
    QCOMPARE(program.exitStatus(), QProcess::CrashExit);
    QCOMPARE(f.t.gatewayRequests().size(), killAtRequest);

    // Started again, it offers the group and goes on when "отправить" is pressed.
    killer.disconnect();
    f.t.server.delayMs = 0;
    program.start(QStringLiteral(GROUP_SEND), arguments + QStringList{QStringLiteral("resume")});
    QVERIFY(ended.wait(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);

    QCOMPARE(requestsPerPhone(f.t.gatewayRequests()).values(), QList<int>(subscribers, 1));
    QList<MemberState> expected(subscribers, MemberState::Sent);
    expected[killAtRequest - 1] = MemberState::Unknown;
    QCOMPARE(statesOnDisk(f.t.dir.path()), expected);
}

QTEST_MAIN(GroupSendTest)
#include "tst_groupsend.moc"
