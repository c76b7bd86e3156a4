#include "gateway/RequestBody.h"
#include "groupsend/GroupModel.h"
#include "groupsend/GroupSendWindow.h"
#include "storage/GroupFile.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TestProgram.h"
#include "textfiles/Ansi.h"
#include "textfiles/FileSteps.h"
#include "windowkit/MessageEdit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <atomic>
#include <csignal>

using storage::Group;
using storage::MemberState;
using textfiles::FileStatus;
using windowkit::FormId;
using windowkit::MessageEdit;
using Ending = GroupSender::Ending;
namespace FileSteps = textfiles::FileSteps;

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

// The group file's lines about member `member` (1 = the first), in their order.
QList<QByteArray> linesAbout(const QByteArray& file, int member)
{
    QList<QByteArray> about;
    for (const QByteArray& line : file.split('\n')) {
        const QByteArray text = line.trimmed();
        if (text.size() > 2 && QByteArray("+-.>").contains(text[0]) && text[1] == ' '
            && text.mid(2).split(' ').first().toInt() == member)
            about.append(text);
    }
    return about;
}

// The failing writes of a test: every step the observer refuses, until it goes.
struct FailingWrites {
    explicit FailingWrites(std::function<bool(FileSteps::Step)> allow)
    {
        FileSteps::setObserver(std::move(allow));
    }
    ~FailingWrites() { FileSteps::setObserver({}); }
};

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

    // The book's five as a group with these states, as its file.
    QByteArray groupFile(const QList<MemberState>& states) const
    {
        Group group;
        group.message = message;
        group.signature = QStringLiteral("Клиника");
        group.lines = storage::BookLines(t.readFile(QStringLiteral("abooks.kvd")));
        group.states = states;
        for (qsizetype i = 0; i < states.size(); ++i) {
            if (states[i] == MemberState::NotSent)
                group.reasons[i] = QStringLiteral("Шлюз отказал (ответ 500 Status).");
        }
        return storage::groupFileBytes(group);
    }
    QString groupPath() const { return storage::groupFilePath(t.dir.path()); }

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
    // Opened by the start, as a group file beside the program makes it, and that file read.
    [[nodiscard]] bool openRead()
    {
        if (!t.start())
            return false;
        window = t.program->forms().loaded<GroupSendWindow>(FormId::GroupSend);
        if (!window || !QTest::qWaitFor([this] {
                return !progressText().startsWith(QStringLiteral("Чтение"));
            }, 60000))
            return false;
        window->activateWindow();
        return QTest::qWaitForWindowActive(window);
    }
    GroupSender* sender() const { return window->findChild<GroupSender*>(); }
    QTableView* grid() const { return window->findChild<QTableView*>(QStringLiteral("grid")); }
    QAbstractItemModel* model() const { return grid()->model(); }
    QString state(int row) const { return model()->index(row, GroupModel::State).data().toString(); }
    QString chosen() const
    {
        return window->findChild<QLabel*>(QStringLiteral("chosenLabel"))->text();
    }
    QString progressText() const
    {
        return window->findChild<QLabel*>(QStringLiteral("progressText"))->text();
    }
    // The helper program on this folder and this gateway, its runtime folder its own.
    void startHelper(QProcess& program, const QString& mode, const QTemporaryDir& runtime) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(GROUP_SEND),
                      {t.dir.path(), t.settings.gatewayUrl.toString(), mode});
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
    void unansweredRequestIsUnknownRefusedIsNotSent_data();
    void unansweredRequestIsUnknownRefusedIsNotSent();
    void waitsOutTooManyRequestsAndAsksAgain_data();
    void waitsOutTooManyRequestsAndAsksAgain();
    void gatewayWaitLongerThanAnHourStopsTheRun_data();
    void gatewayWaitLongerThanAnHourStopsTheRun();
    void timeLeftIsTheMembersLeftTimesTheirTime();
    void stopLetsTheRequestEndAndSendsNoMore();
    void fullDiskStopsTheGroup_data();
    void fullDiskStopsTheGroup();
    void groupNotStartedStaysAsTheFileSays();
    void unreadableGroupFileIsKeptFromANewGroup_data();
    void unreadableGroupFileIsKeptFromANewGroup();
    void bigGroupFileKeepsTheWindowsAlive_data();
    void bigGroupFileKeepsTheWindowsAlive();
    void newGroupShowsNoRowOfTheGroupGone();
    void killedAndStartedAgainNoPhoneGetsTwo_data();
    void killedAndStartedAgainNoPhoneGetsTwo();
    void terminatedKeepsEveryAnsweredFateAndCleansUp_data();
    void terminatedKeepsEveryAnsweredFateAndCleansUp();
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
    // Before a run the bar counts nothing, and says nothing.
    auto* progress = f.window->findChild<QProgressBar*>(QStringLiteral("progress"));
    QVERIFY(!progress->isTextVisible());
    QSignalSpy finished(f.sender(), &GroupSender::finished);
    f.key(Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(progress->isTextVisible());
    QCOMPARE(progress->text(), QStringLiteral("0 из 4"));
    QVERIFY(f.waitForEnd(finished));
    QCOMPARE(finished.first().at(0).value<Ending>(), Ending::Done);

    const auto requests = f.t.gatewayRequests();
    QCOMPARE(requests.size(), 3);
    QCOMPARE(requestsPerPhone(requests),
             (QMap<QString, int>{{phoneOf(0), 1}, {phoneOf(3), 1}, {phoneOf(4), 1}}));
    // In the book's order, one after another, each as the state column shows it.
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(phoneIn(requests[i]), phoneOf(i == 0 ? 0 : i + 2));
        QCOMPARE(f.grid()->model()->index(i, 4).data().toString(), QStringLiteral("отправлено"));
    }
    QCOMPARE(f.state(3), QStringLiteral("не отправлено: у абонента нет номера телефона."));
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

void GroupSendTest::unansweredRequestIsUnknownRefusedIsNotSent_data()
{
    QTest::addColumn<int>("answer");   // the gateway's to the third member's request
    QTest::addColumn<bool>("refused");   // every connection
    QTest::addColumn<QString>("state");
    QTest::addColumn<QByteArray>("lastLine");   // of the third member in the file; none: no file
    // The request went out whole and the gateway may have taken it: never sent again by itself.
    QTest::newRow("the gateway reads it and never answers")
        << LoopbackServer::neverAnswered << false << QStringLiteral("неизвестно: шлюз не ответил за 5 с.")
        << QByteArray("> 3");
    QTest::newRow("the connection closed after it")
        << LoopbackServer::closedUnanswered << false
        << QStringLiteral("неизвестно: шлюз закрыл соединение, не ответив.") << QByteArray("> 3");
    // Nothing reached the gateway: every fate is known, and the group's file goes.
    QTest::newRow("the connection refused")
        << 200 << true << QStringLiteral("не отправлено: сервер 127.0.0.1 отклонил соединение.")
        << QByteArray();
}

void GroupSendTest::unansweredRequestIsUnknownRefusedIsNotSent()
{
    QFETCH(int, answer);
    QFETCH(bool, refused);
    QFETCH(QString, state);
    QFETCH(QByteArray, lastLine);
    Fixture f;
    f.t.settings.transferTimeout = std::chrono::seconds(5);
    if (refused)
        f.t.settings.gatewayUrl = LoopbackServer::refusedUrl(QStringLiteral("/sms/sms.php"));
    f.t.server.answerFor = [&](const LoopbackServer::Request& r) {
        return std::pair(phoneIn(r) == phoneOf(2) ? answer : 200, QByteArray());
    };
    QVERIFY(f.open());
    QSignalSpy finished(f.sender(), &GroupSender::finished);
    f.chooseAllAndSend();
    QVERIFY(f.waitForEnd(finished));
    QVERIFY2(f.state(2).startsWith(state), qPrintable(f.state(2)));
    if (lastLine.isEmpty()) {
        QVERIFY(!QFile::exists(f.groupPath()));
    } else {
        const QList<QByteArray> about = linesAbout(f.t.readFile(QStringLiteral("group.kvd")), 3);
        QVERIFY2(!about.isEmpty() && about.last() == lastLine, qPrintable(about.join(" | ")));
    }
    // Not ticked afterwards: "отправить" sends it nothing unless the user ticks it.
    QCOMPARE(f.model()->index(2, GroupModel::Number).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QVERIFY(!f.window->findChild<GroupModel*>()->chosenRows().contains(2));
    if (!refused)
        QCOMPARE(requestsPerPhone(f.t.gatewayRequests()).values(), QList<int>(subscribers, 1));
}

void GroupSendTest::waitsOutTooManyRequestsAndAsksAgain_data()
{
    // Retry-After as the gateway writes it, for `now` (UTC, whole seconds), and the wait.
    QTest::addColumn<std::function<QByteArray(const QDateTime&)>>("retryAfter");
    using Value = std::function<QByteArray(const QDateTime&)>;
    const QLocale c = QLocale::c();
    QTest::newRow("seconds") << Value([](const QDateTime&) { return QByteArray("3"); });
    QTest::newRow("IMF-fixdate") << Value([c](const QDateTime& now) {
        return c.toString(now.addSecs(3), u"ddd, dd MMM yyyy HH:mm:ss 'GMT'").toLatin1();
    });
    QTest::newRow("RFC 850") << Value([c](const QDateTime& now) {
        return c.toString(now.addSecs(3), u"dddd, dd-MMM-yy HH:mm:ss 'GMT'").toLatin1();
    });
    QTest::newRow("asctime") << Value([c](const QDateTime& now) {
        const QDateTime at = now.addSecs(3);
        return (c.toString(at, u"ddd MMM ") + QString::number(at.date().day()).rightJustified(2)
                + c.toString(at, u" HH:mm:ss yyyy"))
            .toLatin1();
    });
}

void GroupSendTest::waitsOutTooManyRequestsAndAsksAgain()
{
    QFETCH(std::function<QByteArray(const QDateTime&)>, retryAfter);
    Fixture f;
    // When the gateway may be asked again, by its own word, and when it was.
    QDateTime notBefore;
    QList<QDateTime> askedAt;
    f.t.server.answerFor = [&](const LoopbackServer::Request& r) {
        if (phoneIn(r) != phoneOf(1))
            return std::pair(200, QByteArray());
        const QDateTime now = QDateTime::currentDateTimeUtc();
        askedAt.append(now);
        if (askedAt.size() > 1)
            return std::pair(200, QByteArray());
        const QDateTime second = QDateTime::fromSecsSinceEpoch(now.toSecsSinceEpoch(), Qt::UTC);
        const QByteArray value = retryAfter(second);
        notBefore = value == "3" ? now.addSecs(3) : second.addSecs(3);
        return std::pair(429, "Retry-After: " + value + "\r\n");
    };
    QVERIFY(f.open());
    QSignalSpy finished(f.sender(), &GroupSender::finished);
    QSignalSpy waiting(f.sender(), &GroupSender::waitingForGateway);
    f.chooseAllAndSend();
    QVERIFY(waiting.wait(10000));
    // While it waits, the file says nothing went out to that member.
    QCOMPARE(statesOnDisk(f.t.dir.path()).at(1), MemberState::Waiting);
    // The wait stays on the line, counting down, until the run goes on.
    const QRegularExpression waitLine(
        QStringLiteral("^Шлюз просит подождать: еще (\\d+) с, затем рассылка продолжится\\.$"));
    const auto secondsShown = [&] {
        const QRegularExpressionMatch m = waitLine.match(f.progressText());
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    const int first = secondsShown();
    QVERIFY2(first >= 2 && first <= 3, qPrintable(f.progressText()));
    QTRY_VERIFY_WITH_TIMEOUT(secondsShown() > 0 && secondsShown() < first, 10000);
    QCOMPARE(askedAt.size(), 1);
    QVERIFY(f.waitForEnd(finished));
    QCOMPARE(askedAt.size(), 2);
    QVERIFY2(askedAt[1] >= notBefore, qPrintable(askedAt[1].toString(Qt::ISODateWithMs) + " < "
                                                 + notBefore.toString(Qt::ISODateWithMs)));
    const auto counts = requestsPerPhone(f.t.gatewayRequests());
    QCOMPARE(counts.value(phoneOf(1)), 2);
    QCOMPARE(counts.size(), subscribers);
    QCOMPARE(f.state(1), QStringLiteral("отправлено"));
}

void GroupSendTest::gatewayWaitLongerThanAnHourStopsTheRun_data()
{
    QTest::addColumn<QByteArray>("retryAfter");
    QTest::addColumn<qint64>("seconds");   // from the answer; for a date, 0
    QTest::addColumn<QDateTime>("date");
    QTest::addColumn<bool>("stops");
    QTest::newRow("an hour is waited") << QByteArray("3600") << qint64(3600) << QDateTime() << false;
    QTest::newRow("a second more") << QByteArray("3601") << qint64(3601) << QDateTime() << true;
    // Past what a timer of milliseconds holds in an int, and past its unsigned wrap.
    QTest::newRow("35 days") << QByteArray("3000000") << qint64(3000000) << QDateTime() << true;
    QTest::newRow("49.7 days") << QByteArray("4294968") << qint64(4294968) << QDateTime() << true;
    const QDateTime later = QDateTime::fromSecsSinceEpoch(
        QDateTime::currentSecsSinceEpoch() + 2 * 24 * 3600, Qt::UTC);
    QTest::newRow("a date two days on")
        << QLocale::c().toString(later, u"ddd, dd MMM yyyy HH:mm:ss 'GMT'").toLatin1()
        << qint64(0) << later << true;
}

void GroupSendTest::gatewayWaitLongerThanAnHourStopsTheRun()
{
    QFETCH(QByteArray, retryAfter);
    QFETCH(qint64, seconds);
    QFETCH(QDateTime, date);
    QFETCH(bool, stops);
    QTest::failOnWarning(QRegularExpression(QStringLiteral("[Tt]imer")));
    QCOMPARE(GroupSender::longestGatewayWait, std::chrono::hours(1));
    Fixture f;
    f.t.server.answerFor = [&](const LoopbackServer::Request& r) {
        return phoneIn(r) == phoneOf(1) ? std::pair(429, "Retry-After: " + retryAfter + "\r\n")
                                        : std::pair(200, QByteArray());
    };
    QVERIFY(f.open());
    QSignalSpy finished(f.sender(), &GroupSender::finished);
    QSignalSpy waiting(f.sender(), &GroupSender::waitingForGateway);
    const QDateTime asked = QDateTime::currentDateTime();
    f.chooseAllAndSend();
    if (!stops) {
        // Waited whole: the timer holds the hour.
        QVERIFY(waiting.wait(10000));
        const auto left = f.sender()->gatewayWaitLeft();
        QVERIFY(left && *left > std::chrono::seconds(3590) && *left <= std::chrono::seconds(3600));
        QVERIFY(f.progressText().startsWith(QStringLiteral("Шлюз просит подождать: еще 1 ч 0 мин")));
        f.key(Qt::Key_T, Qt::ControlModifier);
    }
    QVERIFY(f.waitForEnd(finished));
    QCOMPARE(finished.first().at(0).value<Ending>(), stops ? Ending::GatewayBusy : Ending::Stopped);
    QCOMPARE(f.t.gatewayRequests().size(), 2);
    // The rest still wait, on the disk too, for the user to go on with later.
    using S = MemberState;
    const QList<S> expected{S::Sent, S::Waiting, S::Waiting, S::Waiting, S::Waiting};
    QCOMPARE(f.sender()->group().states, expected);
    QCOMPARE(statesOnDisk(f.t.dir.path()), expected);
    for (int row = 1; row < subscribers; ++row)
        QCOMPARE(f.state(row), QStringLiteral("ожидает"));
    if (!stops)
        return;
    // With the gateway's time.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^Рассылка остановлена: шлюз просит подождать дольше "
                                          "часа, до (\\S+ \\S+); отправлено 1, не отправлено 0, "
                                          "неизвестно 0, ожидают 4 из 5\\.$"))
            .match(f.progressText());
    QVERIFY2(m.hasMatch(), qPrintable(f.progressText()));
    const QDateTime until = QDateTime::fromString(m.captured(1), QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    // The date as the gateway wrote it (a second may have begun between reading and showing).
    if (date.isValid())
        QVERIFY2(qAbs(date.secsTo(until)) <= 1, qPrintable(m.captured(1)));
    else
        QVERIFY2(qAbs(asked.addSecs(seconds).secsTo(until)) <= 10, qPrintable(m.captured(1)));
}

void GroupSendTest::timeLeftIsTheMembersLeftTimesTheirTime()
{
    Fixture f;
    // Each answer comes this long after its request.
    constexpr int answerMs = 1000;
    f.t.server.delayMs = answerMs;
    QVERIFY(f.open());
    QSignalSpy finished(f.sender(), &GroupSender::finished);
    QElapsedTimer clock;
    clock.start();
    f.chooseAllAndSend();
    constexpr int done = 2;
    QTRY_VERIFY_WITH_TIMEOUT(
        f.progressText().startsWith(QStringLiteral("Рассылка идет: %1 из 5.").arg(done)), 30000);
    // No more than this test has seen go by, per member done, for each member left.
    const double upper = clock.elapsed() / 1000.0 * (subscribers - done) / done;
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Осталось около (\\d+) с\\.$")).match(f.progressText());
    QVERIFY2(m.hasMatch(), qPrintable(f.progressText()));
    const int shown = m.captured(1).toInt();
    // Each member took the answer's time at least.
    QVERIFY2(shown >= (subscribers - done) * answerMs / 1000 && shown <= upper,
             qPrintable(QStringLiteral("%1 s shown, at most %2 s").arg(shown).arg(upper)));
    QVERIFY(f.waitForEnd(finished));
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
    QCOMPARE(finished.first().at(0).value<Ending>(), Ending::Stopped);
    QCOMPARE(f.t.gatewayRequests().size(), 2);
    using S = MemberState;
    // The request under way was let end: its member is sent; the rest wait, on disk too.
    const QList<S> expected{S::Sent, S::Sent, S::Waiting, S::Waiting, S::Waiting};
    QCOMPARE(f.sender()->group().states, expected);
    QCOMPARE(statesOnDisk(f.t.dir.path()), expected);
    QCOMPARE(f.progressText(), QStringLiteral("Рассылка остановлена: отправлено 2, не отправлено 0, "
                                              "неизвестно 0, ожидают 3 из 5."));

    // The rest, later, from the same window: "всех" ticks only those not sent, which have no
    // check box at all.
    stopper.disconnect();
    f.t.server.delayMs = 0;
    f.grid()->setFocus();
    f.key(Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(f.chosen(), QStringLiteral("Выбрано: 3 из 5"));
    for (int row = 0; row < subscribers; ++row) {
        const QModelIndex cell = f.model()->index(row, GroupModel::Number);
        QCOMPARE(cell.data(Qt::CheckStateRole).isValid(), row >= 2);
        QCOMPARE(cell.flags().testFlag(Qt::ItemIsUserCheckable), row >= 2);
    }
    f.key(Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(finished.wait(30000));
    QCOMPARE(f.t.gatewayRequests().size(), 2 + 3);
    QCOMPARE(requestsPerPhone(f.t.gatewayRequests()).values(), QList<int>(subscribers, 1));
}

void GroupSendTest::fullDiskStopsTheGroup_data()
{
    using S = MemberState;
    QTest::addColumn<qsizetype>("roomBeyondTheGroup");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QList<S>>("onDisk");
    // Not even the group fits: nothing goes out and no file stays; the book is shown again,
    // its rows chosen as they were.
    QTest::newRow("no room for the group")
        << qsizetype(-1) << 0 << QStringLiteral("Рассылка не начата")
        << QStringLiteral("Рассылка не начата: ничего не отправлено.") << QList<S>{};
    // Room for the group and its first two changes ("> 1", then "+ 1" with "> 2"): the second
    // one's answer did not reach the disk, so it is unknown, never sent again on its own, in
    // the window as in the file.
    QTest::newRow("room for two changes")
        << qsizetype(5 + 10 + 5) << 2 << QStringLiteral("Рассылка остановлена")
        << QStringLiteral("Рассылка остановлена, так как ее состояние не удалось записать в "
                          "файл: отправлено 1, не отправлено 0, неизвестно 1, ожидают 3 из 5.")
        << QList<S>{S::Sent, S::Unknown, S::Waiting, S::Waiting, S::Waiting};
}

void GroupSendTest::fullDiskStopsTheGroup()
{
    QFETCH(qsizetype, roomBeyondTheGroup);
    QFETCH(int, requests);
    QFETCH(QString, box);
    QFETCH(QString, line);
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
    QCOMPARE(f.progressText(), line);
    QCOMPARE(statesOnDisk(f.t.dir.path()), onDisk);
    // The rows say what the file says.
    for (int row = 0; row < subscribers; ++row) {
        const QString shown = f.state(row);
        if (onDisk.isEmpty())
            QCOMPARE(shown, QString());
        else
            QVERIFY2(shown.startsWith(GroupModel::stateText(onDisk[row], QString()).section(u':', 0, 0)),
                     qPrintable(shown));
    }
    if (onDisk.isEmpty())
        QCOMPARE(f.chosen(), QStringLiteral("Выбрано: 5 из 5"));
}

void GroupSendTest::groupNotStartedStaysAsTheFileSays()
{
    Fixture f;
    using S = MemberState;
    const QByteArray file = f.groupFile({S::Sent, S::NotSent, S::Unknown, S::Waiting, S::Waiting});
    f.t.writeFile(QStringLiteral("group.kvd"), file);
    QVERIFY(f.openRead());
    QCOMPARE(f.chosen(), QStringLiteral("Выбрано: 2 из 5"));
    // The one whose fate is unknown, ticked too.
    f.grid()->setFocus();
    f.key(Qt::Key_Down);
    f.key(Qt::Key_Down);
    f.key(Qt::Key_Space);
    QCOMPARE(f.chosen(), QStringLiteral("Выбрано: 3 из 5"));
    QSignalSpy notStarted(f.sender(), &GroupSender::notStarted);
    {
        // The group file cannot be written: its first write fails.
        FailingWrites failing([](FileSteps::Step step) { return step != FileSteps::Step::Write; });
        f.key(Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(notStarted.wait(30000));
    }
    QCOMPARE(f.t.gatewayRequests().size(), 0);
    QCOMPARE(f.t.readFile(QStringLiteral("group.kvd")), file);
    QCOMPARE(f.progressText(), QStringLiteral("Рассылка не начата: ничего не отправлено."));
    QCOMPARE(f.t.answerer.boxes.size(), 1);
    QVERIFY(f.t.answerer.boxes.first().text.startsWith(QStringLiteral("Рассылка не начата")));
    // Each row as the file has it, and the ticks as they were.
    QCOMPARE(f.state(0), QStringLiteral("отправлено"));
    QCOMPARE(f.state(1), QStringLiteral("не отправлено: шлюз отказал (ответ 500 Status)."));
    QCOMPARE(f.state(2), QStringLiteral("неизвестно: ответ шлюза не получен."));
    QCOMPARE(f.state(3), QStringLiteral("ожидает"));
    QCOMPARE(f.chosen(), QStringLiteral("Выбрано: 3 из 5"));
    QCOMPARE(f.sender()->group().states, statesOnDisk(f.t.dir.path()));
}

void GroupSendTest::unreadableGroupFileIsKeptFromANewGroup_data()
{
    QTest::addColumn<QByteArray>("from");   // in the valid file
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<QString>("reason");
    // One letter of the first line.
    QTest::newRow("damaged head") << ansi(QStringLiteral("Рассылка")) << ansi(QStringLiteral("Расселка"))
                                  << QStringLiteral("первая строка файла не «Рассылка Quorvel»: "
                                                    "начало файла повреждено.");
    QTest::newRow("count past any file") << QByteArray("\r\n5\r\n")
                                         << QByteArray("\r\n9223372036854775807\r\n")
                                         << QStringLiteral("файл заканчивается раньше, чем должен.");
    QTest::newRow("count of no one") << QByteArray("\r\n5\r\n") << QByteArray("\r\n0\r\n")
                                     << QStringLiteral("рассылка пуста, в ней нет ни одного абонента.");
    QTest::newRow("count that is no number")
        << QByteArray("\r\n5\r\n") << QByteArray("\r\nfive\r\n")
        << QStringLiteral("в четвертой строке файла, где стоит число абонентов, не число.");
}

void GroupSendTest::unreadableGroupFileIsKeptFromANewGroup()
{
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(QString, reason);
    Fixture f;
    using S = MemberState;
    // An unfinished group: one unknown, two waiting.
    QByteArray file = f.groupFile({S::Unknown, S::Waiting, S::Waiting, S::Sent, S::Sent});
    QVERIFY(file.contains(from));
    file.replace(file.indexOf(from), from.size(), to);
    f.t.writeFile(QStringLiteral("group.kvd"), file);

    // The start says it, once, with where the file went.
    QVERIFY(f.openRead());
    QCOMPARE(f.t.answerer.boxes.size(), 1);
    const QString said = f.t.answerer.boxes.first().text;
    const QStringList aside = QDir(f.t.dir.path()).entryList({QStringLiteral("group.kvd.unreadable-*")});
    QCOMPARE(aside.size(), 1);
    const QString kept = f.t.path(aside.first());
    QCOMPARE(said, QStringLiteral("Незавершенную рассылку не удалось прочитать. Файл %1 сохранен под "
                                  "именем %2, и новая рассылка его не затронет.\r\nПричина: %3")
                       .arg(f.groupPath(), kept, reason));
    QCOMPARE(f.t.readFile(aside.first()), file);
    QVERIFY(!QFile::exists(f.groupPath()));

    // A new group goes out, and leaves it as it was.
    QSignalSpy finished(f.sender(), &GroupSender::finished);
    f.grid()->setFocus();
    f.chooseAllAndSend();
    QVERIFY(f.waitForEnd(finished));
    QCOMPARE(f.t.gatewayRequests().size(), subscribers);
    QCOMPARE(f.t.readFile(aside.first()), file);
    QCOMPARE(f.t.answerer.boxes.size(), 1);

    // Started again, nothing more is said.
    f.window->close();
    f.t.program.reset();
    QVERIFY(f.t.start());
    QVERIFY(!f.t.program->forms().loaded(FormId::GroupSend));
    QCOMPARE(f.t.answerer.boxes.size(), 1);
}

void GroupSendTest::bigGroupFileKeepsTheWindowsAlive_data()
{
    QTest::addColumn<bool>("group");
    QTest::newRow("a group of a million") << true;
    QTest::newRow("random bytes") << false;
}

void GroupSendTest::bigGroupFileKeepsTheWindowsAlive()
{
    QFETCH(bool, group);
    constexpr qsizetype size = 100 << 20;
    Fixture f;
    QByteArray file;
    qsizetype members = 0;
    if (group) {
        const QByteArray head = ansi(QStringLiteral("Рассылка Quorvel\r\nКлиника\r\n")) + ansi(message)
                                + "\r\n";
        const QByteArray line = ansi(QStringLiteral("Пациент|Постоянный|79000000000|")) + QByteArray(64, 'x')
                                + "@example.org\r\n";
        members = (size - head.size()) / line.size();
        file.reserve(size);
        file = head + QByteArray::number(members) + "\r\n";
        for (qsizetype i = 0; i < members; ++i)
            file += line;
        file += "> 1\r\n+ 1\r\n";
    } else {
        file.resize(size);
        QRandomGenerator(41).generate(reinterpret_cast<quint32*>(file.data()),
                                      reinterpret_cast<quint32*>(file.data() + size));
    }
    f.t.writeFile(QStringLiteral("group.kvd"), file);
    file.clear();

    // The start opens the window, which reads the file while the windows' timers run.
    QVERIFY(f.t.start());
    f.window = f.t.program->forms().loaded<GroupSendWindow>(FormId::GroupSend);
    QVERIFY(f.window);
    int ticks = 0;
    QTimer tick;
    connect(&tick, &QTimer::timeout, this, [&] { ++ticks; });
    tick.start(0);
    QTRY_VERIFY_WITH_TIMEOUT(!f.progressText().startsWith(QStringLiteral("Чтение")), 60000);
    tick.stop();
    if (group) {
        QVERIFY2(ticks >= 2, "the windows' timers stood still while the group file was read");
        QCOMPARE(f.model()->rowCount(), members);
        QCOMPARE(f.state(0), QStringLiteral("отправлено"));
        QCOMPARE(f.chosen(), QStringLiteral("Выбрано: %L1 из %L2").arg(members - 1).arg(members));
        QVERIFY(f.t.answerer.boxes.isEmpty());
        return;
    }
    // Refused at its first line, and kept.
    QCOMPARE(f.t.answerer.boxes.size(), 1);
    QVERIFY2(f.t.answerer.boxes.first().text.endsWith(QStringLiteral("начало файла повреждено.")),
             qPrintable(f.t.answerer.boxes.first().text));
    const QStringList aside = QDir(f.t.dir.path()).entryList({QStringLiteral("group.kvd.unreadable-*")});
    QCOMPARE(aside.size(), 1);
    QCOMPARE(QFileInfo(f.t.path(aside.first())).size(), size);
}

void GroupSendTest::newGroupShowsNoRowOfTheGroupGone()
{
    Fixture f;
    // A book big enough that its reading shows its progress, here at once.
    QByteArray book;
    for (int i = 0; i < 200000; ++i)
        book += "Name" + QByteArray::number(i) + "|Surname|7900" + QByteArray::number(i) + "|\r\n";
    f.t.writeFile(QStringLiteral("abooks.kvd"), book);
    f.t.settings.bookProgressAfter = std::chrono::milliseconds(0);
    QVERIFY(f.open());
    QSignalSpy finished(f.sender(), &GroupSender::finished);
    // Two of them, sent: the window shows the group.
    f.grid()->setFocus();
    f.key(Qt::Key_Space);
    f.key(Qt::Key_Down);
    f.key(Qt::Key_Space);
    typeText(f.window->findChild<MessageEdit*>(QStringLiteral("txtMessage")), message);
    f.key(Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(f.waitForEnd(finished));
    QCOMPARE(f.model()->rowCount(), 2);

    // "новая рассылка": while the book is read again, the windows are painted, and no row of
    // the group just forgotten is there to paint.
    bool progressShown = false;
    int rowsMeanwhile = -1;
    QTimer tick;
    connect(&tick, &QTimer::timeout, this, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<QProgressDialog*>(w) && w->isVisible() && !progressShown) {
                progressShown = true;
                f.grid()->repaint();
                rowsMeanwhile = f.model()->rowCount();
                for (int row = 0; row < rowsMeanwhile; ++row)
                    f.state(row);
            }
        }
    });
    tick.start(0);
    f.grid()->setFocus();
    f.key(Qt::Key_N, Qt::ControlModifier);
    tick.stop();
    QVERIFY(progressShown);
    QCOMPARE(rowsMeanwhile, 0);
    QCOMPARE(f.model()->rowCount(), 200000);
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
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject killer;
    connect(&f.t.server, &LoopbackServer::received, &killer, [&] {
        if (f.t.gatewayRequests().size() == killAtRequest)
            program.kill();
    });
    const QTemporaryDir runtime;
    // The gateway runs in this process: the waits keep its events going.
    QSignalSpy ended(&program, &QProcess::finished);
    f.startHelper(program, QStringLiteral("new"), runtime);
    QVERIFY(ended.wait(30000));
    QCOMPARE(program.exitStatus(), QProcess::CrashExit);
    QCOMPARE(f.t.gatewayRequests().size(), killAtRequest);

    // Started again, it offers the group and goes on when "отправить" is pressed.
    killer.disconnect();
    f.t.server.delayMs = 0;
    f.startHelper(program, QStringLiteral("resume"), runtime);
    QVERIFY(ended.wait(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);

    QCOMPARE(requestsPerPhone(f.t.gatewayRequests()).values(), QList<int>(subscribers, 1));
    QList<MemberState> expected(subscribers, MemberState::Sent);
    expected[killAtRequest - 1] = MemberState::Unknown;
    QCOMPARE(statesOnDisk(f.t.dir.path()), expected);
}

void GroupSendTest::terminatedKeepsEveryAnsweredFateAndCleansUp_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM (a logout)") << SIGTERM;
    QTest::newRow("SIGHUP (the terminal closed)") << SIGHUP;
}

void GroupSendTest::terminatedKeepsEveryAnsweredFateAndCleansUp()
{
    QFETCH(int, signal);
    Fixture f;
    f.t.server.delayMs = 300;
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QTemporaryDir runtime;
    QSignalSpy ended(&program, &QProcess::finished);
    // The signal as soon as the program knows its second member sent.
    QByteArray said;
    connect(&program, &QProcess::readyReadStandardOutput, &program, [&] {
        said += program.readAllStandardOutput();
        if (said.contains("2 sent\n") && program.state() == QProcess::Running)
            ::kill(pid_t(program.processId()), signal);
    });
    f.startHelper(program, QStringLiteral("new"), runtime);
    QVERIFY(ended.wait(30000));
    said += program.readAllStandardOutput();
    QVERIFY2(said.startsWith("1 sent\n2 sent\n"), said.constData());
    // Ended as by "Выход", not by the signal.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY2(f.t.gatewayRequests().size() < subscribers, "the run was not cut short");

    // Every fate it knew is in the file; whatever went out unanswered is unknown, never lost.
    const QList<MemberState> onDisk = statesOnDisk(f.t.dir.path());
    QCOMPARE(onDisk.size(), subscribers);
    const auto phones = requestsPerPhone(f.t.gatewayRequests());
    for (int i = 0; i < subscribers; ++i) {
        const bool known = said.contains("\n" + QByteArray::number(i + 1) + " sent\n")
                           || i == 0;
        if (known)
        QCOMPARE(onDisk[i], MemberState::Sent);
        if (onDisk[i] == MemberState::Waiting)
            QVERIFY(!phones.contains(phoneOf(i)));
        QVERIFY(onDisk[i] != MemberState::NotSent);
    }
    QVERIFY(std::all_of(phones.begin(), phones.end(), [](int n) { return n == 1; }));
    // Its lock and its socket are gone.
    QCOMPARE(QDir(runtime.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
             QStringList());
}

QTEST_MAIN(GroupSendTest)
#include "tst_groupsend.moc"
