// The journal of the messages sent: its file, written before each request leaves and read
// back whatever cut it short, and its window.
#include "journal/JournalModel.h"
#include "journal/JournalWindow.h"
#include "sending/Journal.h"
#include "sending/JournalEntries.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TestProgram.h"
#include "textfiles/Ansi.h"
#include "textfiles/FileSteps.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

namespace FileSteps = textfiles::FileSteps;
using sending::Ending;
using sending::Journal;
using sending::JournalEntries;
using sending::JournalEntry;
using sending::Outgoing;
using textfiles::FileStatus;

namespace {

QByteArray ansi(const QString& text)
{
    return *textfiles::Ansi::encode(text);
}

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void put(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

int modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// The journal's messages as a reader finds them, none under way.
QList<JournalEntry> readBack(const QString& path, const QSet<quint64>& underWay = {})
{
    JournalEntries entries;
    entries.append(contents(path));
    QList<JournalEntry> out;
    for (qsizetype i = 0; i < entries.size(); ++i)
        out.append(entries.entry(i, underWay));
    return out;
}

QStringList outcomesOf(const QList<JournalEntry>& entries)
{
    QStringList out;
    for (const JournalEntry& e : entries)
        out.append(e.outcomeText());
    return out;
}

QDateTime at(int daysAgo, const QTime& time = QTime(12, 0))
{
    return QDateTime(QDate::currentDate().addDays(-daysAgo), time);
}

Outgoing single(const QString& phone, const QString& message = QStringLiteral("Прием"))
{
    return {phone, QString(), message, QStringLiteral("Клиника"), std::nullopt};
}

// A journal whose clock the test sets.
struct Recorder {
    QTemporaryDir dir;
    QDateTime now = at(0);
    Journal journal{dir.path(), [this] { return now; }};

    QString path() const { return journal.path(); }
    // A message that went out at `when` and ended so, or never when there is no ending.
    quint64 record(const QDateTime& when, const Outgoing& message,
                   std::optional<Ending> ending = Ending::Sent, const QString& why = {})
    {
        now = when;
        quint64 number = 0;
        if (journal.goingOut(message, number) != FileStatus::Ok)
            qFatal("the journal refused a message");
        now = when.addSecs(2);
        if (ending && journal.ended(number, *ending, why) != FileStatus::Ok)
            qFatal("the journal refused an ending");
        return number;
    }
    // A message whose program ended before its answer came.
    void recordLost(const QDateTime& when, const Outgoing& message)
    {
        Journal ended(dir.path(), [when] { return when; });
        quint64 number = 0;
        if (ended.goingOut(message, number) != FileStatus::Ok)
            qFatal("the journal refused a message");
    }
};

// Answers the boxes and dialogs that show: a question with `yes`, a box with OK, the clean-up's
// date dialog with `date`; keeps what each box said. (Offscreen a dialog never takes the
// keyboard from the window under it: the desktop test presses its keys.)
class Answers : public QObject
{
public:
    bool yes = true;
    QDate date;
    QStringList said;

    Answers() { qApp->installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<QDialog*>(watched)) {
            QMetaObject::invokeMethod(
                this, [this, dialog = QPointer(static_cast<QDialog*>(watched))] { answer(dialog); },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    void answer(QDialog* dialog)
    {
        if (!dialog || !dialog->isVisible())
            return;
        if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
            said.append(box->text());
            QAbstractButton* button = box->button(QMessageBox::Ok);
            if (!button)
                button = box->button(yes ? QMessageBox::Yes : QMessageBox::No);
            button->click();
        } else if (auto* edit = dialog->findChild<QDateEdit*>(QStringLiteral("cleanDate"))) {
            edit->setDate(date);
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        }
    }
};

// The journal's window over six messages: newest first 6 (under way), 2, 1 (today), 3 (three
// days ago, unknown), 4 (ten days ago), 5 (forty days ago, of a group).
struct Window {
    Recorder r;
    Answers answers;
    QPointer<JournalWindow> window;

    Window()
    {
        const auto to = [](const char* last, const QString& name, const QString& message) {
            return Outgoing{QStringLiteral("7916000000") + QLatin1String(last), name, message,
                            QStringLiteral("Клиника"), std::nullopt};
        };
        Outgoing fifth = to("5", "Петр", "Скидка");
        fifth.group = Outgoing::GroupMember{at(40, QTime(11, 0)), 20, 2};
        r.record(at(40), fifth, Ending::NotSent, "Нет денег");
        r.record(at(10), to("4", "", "прием отменен"), Ending::Sent);
        r.recordLost(at(3), to("3", "", "Анализы готовы\r\nзаберите"));
        r.record(at(0, QTime(9, 0)), to("1", "Анна Иванова", "Прием переносится"), Ending::Sent);
        r.record(at(0, QTime(10, 0)), to("2", "", "Оплата, \"прошла\"\r\nспасибо"),
                 Ending::NotSent, "Шлюз отказал (ответ 500).");
        // Under way in this program.
        r.now = at(0, QTime(11, 0));
        quint64 number = 0;
        if (r.journal.goingOut(to("6", "", "Напоминание"), number) != FileStatus::Ok)
            qFatal("the journal refused a message");
        window = new JournalWindow(r.journal, std::chrono::milliseconds(500));
        window->show();
        if (!QTest::qWaitForWindowActive(window))
            qFatal("the journal's window did not come up");
    }
    ~Window() { delete window.data(); }

    QTableView* grid() const { return window->findChild<QTableView*>("grid"); }
    QString cell(int row, int column) const
    {
        return grid()->model()->index(row, column).data().toString();
    }
    QStringList column(int column) const
    {
        QStringList out;
        for (int row = 0; row < grid()->model()->rowCount(); ++row)
            out << cell(row, column);
        return out;
    }
};

} // namespace

class JournalTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { FileSteps::setObserver({}); }

    // What goes in comes back out, Cyrillic and the separators and line breaks of the texts
    // included, and the file holds Windows-1251 lines ended by CR LF, as the README shows.
    void roundTrip()
    {
        Recorder r;
        const QDateTime start(QDate(2024, 5, 14), QTime(10, 30, 58));
        const Outgoing member{QStringLiteral("79161234567"), QStringLiteral("Анна Иванова"),
                              QStringLiteral("Прием переносится\r\nна завтра | в 10\\00"),
                              QStringLiteral("Клиника «Ё»"),
                              Outgoing::GroupMember{start, 300, 16}};
        const quint64 first = r.record(QDateTime(QDate(2024, 5, 14), QTime(10, 31, 2)), member,
                                       Ending::NotSent, QStringLiteral("Шлюз отказал (ответ 500)."));
        r.record(QDateTime(QDate(2024, 5, 14), QTime(10, 40, 0)),
                 single(QStringLiteral("+7 (900) 1"), QStringLiteral("Ж|\\r")), Ending::Sent);
        r.record(QDateTime(QDate(2024, 5, 14), QTime(10, 50, 0)), single(QStringLiteral("3")),
                 Ending::Unknown, QStringLiteral("Шлюз не ответил за 30 с."));
        r.record(QDateTime(QDate(2024, 5, 14), QTime(11, 0, 0)), single(QStringLiteral("4")),
                 std::nullopt);

        const QByteArray n = QByteArray::number(first);
        QVERIFY(contents(r.path()).startsWith(
            "> " + n + "|2024-05-14T10:31:02+03:00|79161234567|"
            + ansi(QStringLiteral("Анна Иванова|Прием переносится\\r\\nна завтра \\| в 10\\\\00|"
                                  "Клиника «Ё»"))
            + "|2024-05-14T10:30:58+03:00|300|17\r\n- " + n + "|2024-05-14T10:31:04+03:00|"
            + ansi(QStringLiteral("Шлюз отказал (ответ 500).")) + "\r\n"));

        const QList<JournalEntry> back = readBack(r.path());
        QCOMPARE(back.size(), 4);
        const JournalEntry& e = back.at(0);
        QCOMPARE(e.sentAt, QDateTime(QDate(2024, 5, 14), QTime(10, 31, 2)));
        QCOMPARE(e.sentAt.offsetFromUtc(), 3 * 3600);
        QCOMPARE(e.phone, member.phone);
        QCOMPARE(e.name, member.name);
        QCOMPARE(e.message, member.message);
        QCOMPARE(e.signature, member.signature);
        QCOMPARE(e.groupStart, start);
        QCOMPARE(e.groupSize, 300);
        QCOMPARE(e.member, 17);
        QCOMPARE(e.endedAt, QDateTime(QDate(2024, 5, 14), QTime(10, 31, 4)));
        QCOMPARE(back.at(1).message, "Ж|\\r");
        QCOMPARE(back.at(1).phone, "+7 (900) 1");
        QVERIFY(!back.at(1).groupStart.isValid());
        QCOMPARE(outcomesOf(back),
                 QStringList({"не отправлено: Шлюз отказал (ответ 500).", "отправлено",
                              "неизвестно: Шлюз не ответил за 30 с.",
                              "неизвестно: программа завершилась, не дождавшись ответа шлюза"}));
    }

    // A power cut can leave the last line without its end, at any byte: it counts for nothing,
    // no ending is made up, and the next line written does not join it.
    void tornLastLine()
    {
        Recorder r;
        r.record(at(1), single(QStringLiteral("1")), Ending::Sent);
        r.record(at(1), single(QStringLiteral("2")), Ending::NotSent, QStringLiteral("Нет."));
        r.record(at(1), single(QStringLiteral("3")), std::nullopt);
        const QByteArray whole = contents(r.path());
        // What the whole lines before a cut read as: the messages, each as its last line says.
        const QList<QStringList> afterLines{
            {},
            {"неизвестно: программа завершилась, не дождавшись ответа шлюза"},
            {"отправлено"},
            {"отправлено", "неизвестно: программа завершилась, не дождавшись ответа шлюза"},
            {"отправлено", "не отправлено: Нет."},
            {"отправлено", "не отправлено: Нет.",
             "неизвестно: программа завершилась, не дождавшись ответа шлюза"}};
        QCOMPARE(whole.count('\n'), afterLines.size() - 1);
        for (qsizetype cut = 0; cut <= whole.size(); ++cut) {
            const QByteArray kept = whole.first(cut);
            const qsizetype wholeLines = kept.count('\n');
            put(r.path(), kept);
            QCOMPARE(outcomesOf(readBack(r.path())), afterLines.at(wholeLines));
        }
        // Written after a cut in the middle of the last line, a line stands on its own.
        const QByteArray cut = whole.first(whole.size() - 5);
        put(r.path(), cut);
        quint64 number = 0;
        QCOMPARE(r.journal.goingOut(single(QStringLiteral("4")), number), FileStatus::Ok);
        const QByteArray now = contents(r.path());
        QCOMPARE(now.first(cut.lastIndexOf('\n') + 1), cut.first(cut.lastIndexOf('\n') + 1));
        QVERIFY(now.sliced(cut.lastIndexOf('\n') + 1).startsWith("> " + QByteArray::number(number) + "|"));
        QCOMPARE(readBack(r.path()).size(), 3);
        QCOMPARE(readBack(r.path()).last().phone, "4");
    }

    // A message's last line decides, in this program and in the next: one gone out with no
    // ending is under way while this program sends it, and unknown once it ended; one the
    // gateway asked to wait was not sent unless it went out again. The numbers count anew at
    // each start: a number taken by the next program ends what the last one left.
    void endingsReadBack_data()
    {
        QTest::addColumn<QByteArrayList>("lines");   // after the message line of number 7
        QTest::addColumn<bool>("underWay");
        QTest::addColumn<QStringList>("outcomes");
        const QString ended = "неизвестно: программа завершилась, не дождавшись ответа шлюза";
        const QByteArray again = "> 7|2024-05-14T10:32:02+03:00";
        const QByteArray wait = ". 7|2024-05-14T10:31:03+03:00|60";
        const QByteArray next = "> 7|2024-05-15T09:00:00+03:00|2|||Следующий|Клиника";
        const QByteArray sent = "+ 7|2024-05-15T09:00:01+03:00";
        QTest::newRow("gone out, program ended") << QByteArrayList{} << false << QStringList{ended};
        QTest::newRow("gone out, under way") << QByteArrayList{} << true
                                             << QStringList{"отправляется"};
        QTest::newRow("waited, program ended")
            << QByteArrayList{wait} << false
            << QStringList{"не отправлено: шлюз просил подождать 60 с, и запрос больше не "
                           "повторялся"};
        QTest::newRow("waiting, under way")
            << QByteArrayList{wait} << true
            << QStringList{"отправляется: шлюз просил подождать 60 с"};
        QTest::newRow("gone out again, program ended") << QByteArrayList{wait, again} << false
                                                       << QStringList{ended};
        QTest::newRow("the next program's message")
            << QByteArrayList{next, sent} << false << QStringList{ended, "отправлено"};
        QTest::newRow("waited, then the next program's message")
            << QByteArrayList{wait, next, sent} << true
            << QStringList{"не отправлено: шлюз просил подождать 60 с, и запрос больше не "
                           "повторялся",
                           "отправлено"};
        QTest::newRow("an ending for no message counts for nothing")
            << QByteArrayList{"+ 8|2024-05-14T10:31:04+03:00", "garbage", "- 7"} << false
            << QStringList{ended};
    }
    void endingsReadBack()
    {
        QFETCH(QByteArrayList, lines);
        QFETCH(bool, underWay);
        QFETCH(QStringList, outcomes);
        QTemporaryDir dir;
        QByteArray bytes = "> 7|2024-05-14T10:31:02+03:00|1|||" + ansi("Прием|Клиника") + "\r\n";
        for (const QByteArray& line : lines)
            bytes += ansi(QString::fromUtf8(line)) + "\r\n";
        put(dir.filePath("journal.kvd"), bytes);
        QCOMPARE(outcomesOf(readBack(dir.filePath("journal.kvd"),
                                     underWay ? QSet<quint64>{7} : QSet<quint64>{})),
                 outcomes);
    }

    // The same through the journal itself: a wait and a second request, then the ending.
    void waitIsNoEnding()
    {
        Recorder r;
        quint64 number = 0;
        QCOMPARE(r.journal.goingOut(single("1"), number), FileStatus::Ok);
        QCOMPARE(r.journal.waiting(number, 60), FileStatus::Ok);
        QCOMPARE(outcomesOf(readBack(r.path(), r.journal.underWay())),
                 QStringList{"отправляется: шлюз просил подождать 60 с"});
        QCOMPARE(r.journal.goingOutAgain(number), FileStatus::Ok);
        QCOMPARE(outcomesOf(readBack(r.path(), r.journal.underWay())),
                 QStringList{"отправляется"});
        QCOMPARE(r.journal.ended(number, Ending::Sent), FileStatus::Ok);
        QVERIFY(r.journal.underWay().isEmpty());
        QCOMPARE(outcomesOf(readBack(r.path())), QStringList{"отправлено"});
        QCOMPARE(r.journal.flush(), FileStatus::Ok);
    }

    // A full disk at any step of a write: the call says so, the file is as it was, byte for
    // byte, and a message that could not be recorded is not under way.
    void fullDisk_data()
    {
        QTest::addColumn<QByteArray>("call");
        QTest::addColumn<int>("failing");   // the step that fails, counted from 1
        QTest::addColumn<bool>("torn");     // the file ends in a cut line
        QTest::newRow("going out: write") << QByteArray("goingOut") << 1 << false;
        QTest::newRow("going out: sync") << QByteArray("goingOut") << 2 << false;
        QTest::newRow("going out: cutting a torn line") << QByteArray("goingOut") << 1 << true;
        QTest::newRow("going out again: sync") << QByteArray("again") << 2 << false;
        QTest::newRow("ending: write") << QByteArray("ended") << 1 << false;
        QTest::newRow("wait: write") << QByteArray("waiting") << 1 << false;
        QTest::newRow("flush: sync") << QByteArray("flush") << 1 << false;
    }
    void fullDisk()
    {
        QFETCH(QByteArray, call);
        QFETCH(int, failing);
        QFETCH(bool, torn);
        Recorder r;
        quint64 open = 0;
        QCOMPARE(r.journal.goingOut(single("1"), open), FileStatus::Ok);
        if (call == "flush")
            QCOMPARE(r.journal.waiting(open, 5), FileStatus::Ok);
        QByteArray before = contents(r.path());
        if (torn) {
            before += "> 9|2024";
            put(r.path(), before);
        }
        int steps = 0;
        FileSteps::setObserver([&](FileSteps::Step) { return ++steps != failing; });
        quint64 number = 0;
        FileStatus status = FileStatus::Ok;
        if (call == "goingOut")
            status = r.journal.goingOut(single("2"), number);
        else if (call == "again")
            status = r.journal.goingOutAgain(open);
        else if (call == "ended")
            status = r.journal.ended(open, Ending::NotSent, "Нет");
        else if (call == "waiting")
            status = r.journal.waiting(open, 5);
        else
            status = r.journal.flush();
        FileSteps::setObserver({});
        QCOMPARE(status, FileStatus::TooLarge);
        QCOMPARE(contents(r.path()), before);
        if (call == "goingOut")
            QVERIFY(!r.journal.underWay().contains(number));
    }

    // A real limit on the file's size: the message's line does not fit, nothing of it stays.
    void fileSizeLimit()
    {
        Recorder r;
        r.record(at(0), single("1"));
        const QByteArray before = contents(r.path());
        quint64 number = 0;
        {
            FileSizeLimit limit(rlim_t(before.size() + 10));
            QCOMPARE(r.journal.goingOut(single("2", QString(200, u'x')), number),
                     FileStatus::TooLarge);
        }
        QCOMPARE(contents(r.path()), before);
        QVERIFY(r.journal.underWay().isEmpty());
    }

    // The file is this user's alone: made 0600 whatever the mask, an older one made so at its
    // next line; a link, a folder or another user's file in its place is left alone and said so.
    void privateFile_data()
    {
        QTest::addColumn<QByteArray>("there");
        QTest::addColumn<FileStatus>("status");
        QTest::addColumn<int>("mode");
        QTest::newRow("nothing") << QByteArray("nothing") << FileStatus::Ok << 0600;
        QTest::newRow("own file, readable by all") << QByteArray("0644") << FileStatus::Ok
                                                   << 0600;
        QTest::newRow("link") << QByteArray("link") << FileStatus::NotAFile << -1;
        QTest::newRow("folder") << QByteArray("folder") << FileStatus::NotAFile << -1;
        QTest::newRow("another user's file") << QByteArray("other") << FileStatus::NotOwned
                                             << 0666;
    }
    void privateFile()
    {
        QFETCH(QByteArray, there);
        QFETCH(FileStatus, status);
        QFETCH(int, mode);
        if (there == "other" && geteuid() != 0)
            QSKIP("giving a file to another user needs root");
        Recorder r;
        const QString target = r.dir.filePath("elsewhere");
        const QByteArray old = "> 1|2024-05-14T10:31:02+03:00|1|||m|s\r\n";
        const QByteArray file = QFile::encodeName(r.path());
        if (there == "0644" || there == "other") {
            put(r.path(), old);
            QCOMPARE(::chmod(file.constData(), there == "other" ? 0666 : 0644), 0);
            if (there == "other")
                QCOMPARE(::chown(file.constData(), 4242, 4242), 0);
        } else if (there == "link") {
            put(target, old);
            QVERIFY(QFile::link(target, r.path()));
        } else if (there == "folder") {
            QVERIFY(QDir().mkdir(r.path()));
        }
        const mode_t mask = ::umask(0);
        quint64 number = 0;
        const FileStatus written = r.journal.goingOut(single("2"), number);
        ::umask(mask);
        QCOMPARE(written, status);
        if (mode >= 0)
            QCOMPARE(modeOf(r.path()), mode);
        if (status != FileStatus::Ok) {
            QVERIFY(!r.journal.underWay().contains(number));
            QCOMPARE(there == "link" ? contents(target) : there == "other" ? contents(r.path()) : old,
                     old);
            QCOMPARE(r.journal.removeBefore(at(0)), status);
        } else {
            QVERIFY(contents(r.path()).endsWith("|2||" + ansi("Прием|Клиника") + "\r\n"));
        }
    }

    // Cleaning up removes the messages that went out before the day, every line of each, and
    // keeps the rest byte for byte: the later ones, a message under way whenever it went
    // out, lines of no message; the file stays private.
    void cleanUpRemovesOldMessagesWhole()
    {
        Recorder r;
        r.record(at(40), single("old sent"), Ending::Sent);
        quint64 waited = 0;
        r.now = at(35);
        QCOMPARE(r.journal.goingOut(single("old waited"), waited), FileStatus::Ok);
        QCOMPARE(r.journal.waiting(waited, 30), FileStatus::Ok);
        QCOMPARE(r.journal.ended(waited, Ending::NotSent, "Стоп"), FileStatus::Ok);
        const qsizetype oldEnd = contents(r.path()).size();
        r.record(at(31), single("under way, its clock wrong"), std::nullopt);
        r.record(at(5), single("recent"), Ending::Sent);
        QFile file(r.path());
        QVERIFY(file.open(QIODevice::Append));
        file.write("a line of no message\r\n");
        file.close();
        const QByteArray before = contents(r.path());
        QCOMPARE(::chmod(QFile::encodeName(r.path()).constData(), 0644), 0);

        qsizetype removed = 0;
        QCOMPARE(r.journal.removeBefore(at(30, QTime(0, 0)), &removed), FileStatus::Ok);
        QCOMPARE(removed, 2);
        QCOMPARE(contents(r.path()), before.sliced(oldEnd));
        QCOMPARE(readBack(r.path(), r.journal.underWay()).first().phone,
                 "under way, its clock wrong");
        QCOMPARE(modeOf(r.path()), 0600);
        // Nothing older left: nothing is rewritten.
        const QDateTime changed = QFileInfo(r.path()).lastModified();
        QCOMPARE(r.journal.removeBefore(at(30, QTime(0, 0)), &removed), FileStatus::Ok);
        QCOMPARE(removed, 0);
        QCOMPARE(QFileInfo(r.path()).lastModified(), changed);
    }

    // The window: the messages newest first, each row's whole message and outcome in its tool
    // tip and for a screen reader, its controls named.
    void windowShowsTheJournal()
    {
        Window w;
        QCOMPARE(w.column(JournalModel::Phone), QStringList({"79160000006", "79160000002",
                                                             "79160000001", "79160000003",
                                                             "79160000004", "79160000005"}));
        QCOMPARE(w.column(JournalModel::Result),
                 QStringList({"отправляется", "не отправлено", "отправлено", "неизвестно",
                              "отправлено", "не отправлено"}));
        QCOMPARE(w.cell(2, JournalModel::Name), "Анна Иванова");
        QCOMPARE(w.cell(2, JournalModel::Time), at(0, QTime(9, 0)).toString("dd.MM.yyyy HH:mm:ss"));
        QCOMPARE(w.cell(3, JournalModel::Message), "Анализы готовы заберите");
        QStringList headings;
        for (int c = 0; c < JournalModel::columns; ++c)
            headings << w.grid()->model()->headerData(c, Qt::Horizontal).toString();
        QCOMPARE(headings, QStringList({"Время", "Телефон", "Имя", "Итог", "Сообщение"}));
        const QString description =
            w.grid()->model()->index(1, 0).data(Qt::AccessibleDescriptionRole).toString();
        QVERIFY2(description.contains("Итог: не отправлено: Шлюз отказал (ответ 500)."),
                 qPrintable(description));
        QVERIFY(description.contains("Сообщение: Оплата, \"прошла\"\r\nспасибо"));
        QVERIFY(description.contains("Подпись: Клиника"));
        QVERIFY(w.grid()->model()->index(1, 4).data(Qt::ToolTipRole).toString().contains(
            "Оплата, &quot;прошла&quot;"));
        // What a screen reader hears of a cell: its text, then the whole message.
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(w.grid());
        QAccessibleInterface* cell = table->tableInterface()->cellAt(1, 1);
        QCOMPARE(cell->text(QAccessible::Name), "79160000002");
        QCOMPARE(cell->text(QAccessible::Description), description);
        for (const auto& [name, accessible] :
             {std::pair("grid", "Отправленные сообщения"), std::pair("findField", "Найти в журнале"),
              std::pair("periodBox", "Период"), std::pair("outcomeBox", "Итог")}) {
            QCOMPARE(w.window->findChild<QWidget*>(name)->accessibleName(),
                     QString::fromUtf8(accessible));
        }
        QCOMPARE(w.window->findChild<QLabel*>("countLabel")->text(), "Показано: 6 из 6");
        QVERIFY(w.grid()->hasFocus());
        QCOMPARE(w.grid()->currentIndex().row(), 0);
    }

    // The period counts whole days up to today; a message under way shows only among all.
    void filters_data()
    {
        QTest::addColumn<int>("period");    // сегодня, 7 дней, 30 дней, все
        QTest::addColumn<int>("outcome");   // все, отправлено, не отправлено, неизвестно
        QTest::addColumn<QString>("phones"); // the last digit of each row's
        QTest::newRow("all") << 3 << 0 << "621345";
        QTest::newRow("today") << 0 << 0 << "621";
        QTest::newRow("7 days") << 1 << 0 << "6213";
        QTest::newRow("30 days") << 2 << 0 << "62134";
        QTest::newRow("sent") << 3 << 1 << "14";
        QTest::newRow("not sent") << 3 << 2 << "25";
        QTest::newRow("unknown") << 3 << 3 << "3";
        QTest::newRow("30 days, not sent") << 2 << 2 << "2";
        QTest::newRow("today, unknown") << 0 << 3 << "";
    }
    void filters()
    {
        QFETCH(int, period);
        QFETCH(int, outcome);
        QFETCH(QString, phones);
        Window w;
        w.window->findChild<QComboBox*>("periodBox")->setCurrentIndex(period);
        w.window->findChild<QComboBox*>("outcomeBox")->setCurrentIndex(outcome);
        QString shown;
        for (const QString& phone : w.column(JournalModel::Phone))
            shown += phone.back();
        QCOMPARE(shown, phones);
        QCOMPARE(w.window->findChild<QLabel*>("countLabel")->text(),
                 QString("Показано: %1 из 6").arg(phones.size()));
    }

    // Ctrl+F: typing finds the first row whose phone, name or message holds the text, whatever
    // its case; Enter and F3 go on down, Shift+F3 up, round past either end; rows the filter
    // leaves out are not found; Esc goes back to the grid.
    void find_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<int>("outcome");   // the outcome filter
        QTest::addColumn<int>("row");       // -1: nothing found
        const int f3 = Qt::Key_F3;
        const int shiftF3 = (Qt::SHIFT | Qt::Key_F3).toCombined();
        const int enter = Qt::Key_Return;
        QTest::newRow("message") << "ПРИЕМ" << QList<int>{} << 0 << 2;
        QTest::newRow("next") << "прием" << QList<int>{f3} << 0 << 4;
        QTest::newRow("Enter is next") << "прием" << QList<int>{enter} << 0 << 4;
        QTest::newRow("next wraps") << "прием" << QList<int>{f3, f3} << 0 << 2;
        QTest::newRow("previous wraps") << "прием" << QList<int>{shiftF3} << 0 << 4;
        QTest::newRow("name") << "иванова" << QList<int>{} << 0 << 2;
        QTest::newRow("phone") << "0004" << QList<int>{} << 0 << 4;
        QTest::newRow("after a line break") << "заберите" << QList<int>{} << 0 << 3;
        QTest::newRow("not across fields") << "иванова79" << QList<int>{} << 0 << -1;
        QTest::newRow("the signature is not looked in") << "клиника" << QList<int>{} << 0 << -1;
        QTest::newRow("left out by the filter") << "прием" << QList<int>{} << 2 << -1;
        QTest::newRow("within the filter") << "скидка" << QList<int>{} << 2 << 1;
    }
    void find()
    {
        QFETCH(QString, text);
        QFETCH(QList<int>, keys);
        QFETCH(int, outcome);
        QFETCH(int, row);
        Window w;
        w.window->findChild<QComboBox*>("outcomeBox")->setCurrentIndex(outcome);
        w.grid()->setFocus();
        QTest::keyClick(w.grid(), Qt::Key_F, Qt::ControlModifier);
        auto* field = w.window->findChild<QLineEdit*>("findField");
        QVERIFY(field->hasFocus());
        typeText(field, text);
        for (const int key : keys)
            QTest::keyClick(field, Qt::Key(key & ~Qt::KeyboardModifierMask),
                            Qt::KeyboardModifiers(key & Qt::KeyboardModifierMask));
        auto* status = w.window->findChild<QLabel*>("findStatus");
        if (row < 0) {
            QCOMPARE(status->text(), "ничего не найдено");
        } else {
            QCOMPARE(status->text(), QString());
            QCOMPARE(w.grid()->currentIndex().row(), row);
        }
        QTest::keyClick(field, Qt::Key_Escape);
        QVERIFY(w.window);
        QVERIFY(w.grid()->hasFocus());
    }

    // "сохранить как CSV" writes the rows shown to the file the user picks: UTF-8 with a byte
    // order mark, quoted as RFC 4180 says, which a real CSV reader reads back whole.
    void csvReadsBack()
    {
        Window w;
        w.window->findChild<QComboBox*>("outcomeBox")->setCurrentIndex(2);
        const QString path = w.r.dir.filePath("журнал.csv");
        QString suggested;
        w.window->setPathChooser([&](QWidget*, const QString& name) {
            suggested = name;
            return path;
        });
        QTest::keyClick(w.grid(), Qt::Key_S, Qt::ControlModifier);
        QVERIFY(suggested.endsWith(".csv"));
        QCOMPARE(w.answers.said, QStringList{QString("Журнал сохранен в файл %1. Записей: 2.")
                                                 .arg(path)});
        const QByteArray bytes = contents(path);
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF" + QString("Время,Часовой пояс,Телефон").toUtf8()));

        QProcess python;
        python.start("python3", {"-c", "import csv, json, sys\n"
                                       "with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:\n"
                                       "    print(json.dumps(list(csv.reader(f))))",
                                 path});
        QVERIFY(python.waitForFinished(60000));
        QCOMPARE(python.exitCode(), 0);
        const QJsonArray rows = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
        QCOMPARE(rows.size(), 3);
        const auto row = [&](int i) {
            QStringList fields;
            for (const auto& f : rows.at(i).toArray())
                fields << f.toString();
            return fields;
        };
        QCOMPARE(row(0), QStringList({"Время", "Часовой пояс", "Телефон", "Имя", "Итог",
                                      "Причина", "Время итога", "Сообщение", "Подпись",
                                      "Рассылка", "Абонентов в рассылке", "Номер в рассылке"}));
        const QString shown = "dd.MM.yyyy HH:mm:ss";
        QCOMPARE(row(1), QStringList({at(0, QTime(10, 0)).toString(shown), "UTC+03:00",
                                      "79160000002", "", "не отправлено",
                                      "Шлюз отказал (ответ 500).",
                                      at(0, QTime(10, 0, 2)).toString(shown),
                                      "Оплата, \"прошла\"\r\nспасибо", "Клиника", "", "", ""}));
        QCOMPARE(row(2).mid(2, 5), QStringList({"79160000005", "Петр", "не отправлено",
                                                "Нет денег", at(40, QTime(12, 0, 2)).toString(shown)}));
        QCOMPARE(row(2).mid(9), QStringList({at(40, QTime(11, 0)).toString(shown), "20", "3"}));
    }

    // "очистить старше…" asks for the day, then whether to, and only then rewrites the file;
    // the window shows what is left.
    void cleanUpAsksFirst_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }
    void cleanUpAsksFirst()
    {
        QFETCH(bool, yes);
        Window w;
        const QByteArray before = contents(w.r.path());
        w.answers.yes = yes;
        w.answers.date = QDate::currentDate().addDays(-7);
        QTest::keyClick(w.grid(), Qt::Key_Delete, Qt::ControlModifier | Qt::ShiftModifier);
        const QString day = w.answers.date.toString("dd.MM.yyyy");
        QCOMPARE(w.answers.said.value(0),
                 QString("Удалить из журнала записи о сообщениях, отправленных раньше %1? "
                         "Записей: 2. Вернуть их будет нельзя.")
                     .arg(day));
        if (!yes) {
            QCOMPARE(w.answers.said.size(), 1);
            QCOMPARE(contents(w.r.path()), before);
            return;
        }
        QCOMPARE(w.answers.said.value(1), "Из журнала удалено записей: 2.");
        QCOMPARE(w.column(JournalModel::Phone),
                 QStringList({"79160000006", "79160000002", "79160000001", "79160000003"}));
        QCOMPARE(readBack(w.r.path()).size(), 4);
    }

    // Messages recorded while the window is open show at the top as they go out and end; the
    // row the grid stands on stays current.
    void windowFollowsTheFile()
    {
        Window w;
        w.grid()->setCurrentIndex(w.grid()->model()->index(2, 0));
        QSignalSpy changed(w.grid()->model(), &QAbstractItemModel::layoutChanged);
        quint64 number = 0;
        w.r.now = at(0, QTime(13, 0));
        QCOMPARE(w.r.journal.goingOut(single("79160000007"), number), FileStatus::Ok);
        QVERIFY(changed.wait(30000));
        QCOMPARE(w.cell(0, JournalModel::Phone), "79160000007");
        QCOMPARE(w.cell(0, JournalModel::Result), "отправляется");
        QCOMPARE(w.grid()->currentIndex().row(), 3);
        QCOMPARE(w.r.journal.ended(number, Ending::Sent), FileStatus::Ok);
        QTRY_COMPARE_WITH_TIMEOUT(w.cell(0, JournalModel::Result), "отправлено", 30000);
        QCOMPARE(w.window->findChild<QLabel*>("countLabel")->text(), "Показано: 7 из 7");
    }

    // "отправить снова" (Ctrl+R, or Enter on a row) hands on the row's message.
    void resendHandsOnTheEntry()
    {
        Window w;
        QSignalSpy resend(w.window.data(), &JournalWindow::resendRequested);
        QTest::keyClick(w.grid(), Qt::Key_Down);
        QTest::keyClick(w.grid(), Qt::Key_Return);
        QTest::keyClick(w.grid(), Qt::Key_R, Qt::ControlModifier);
        QCOMPARE(resend.size(), 2);
        for (const auto& args : resend) {
            const auto e = args.at(0).value<JournalEntry>();
            QCOMPARE(e.phone, "79160000002");
            QCOMPARE(e.message, "Оплата, \"прошла\"\r\nспасибо");
            QCOMPARE(e.signature, "Клиника");
        }
    }

    // A big journal is read a piece at a time: the windows' timers run and the progress shows
    // meanwhile (here at once), and the newest message is the first row.
    void bigJournalStaysAlive()
    {
        constexpr int messages = 200000;
        QTemporaryDir dir;
        QByteArray bytes;
        for (int i = 1; i <= messages; ++i) {
            const QByteArray n = QByteArray::number(i);
            bytes += "> " + n + "|2024-05-14T10:31:02+03:00|+7916" + n + "|Name|Text " + n
                     + "|Sender\r\n+ " + n + "|2024-05-14T10:31:03+03:00\r\n";
        }
        put(Journal(dir.path()).path(), bytes);
        Journal journal(dir.path());
        int ticks = 0;
        bool progressShown = false;
        QTimer tick;
        connect(&tick, &QTimer::timeout, this, [&] {
            ++ticks;
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (qobject_cast<QProgressDialog*>(w) && w->isVisible())
                    progressShown = true;
            }
        });
        tick.start(0);
        auto* window = new JournalWindow(journal, std::chrono::milliseconds(0));
        tick.stop();
        QVERIFY2(ticks >= 2, "the windows' timers stood still while the journal was read");
        QVERIFY(progressShown);
        QCOMPARE(window->findChild<QTableView*>("grid")->model()->rowCount(), messages);
        QCOMPARE(window->findChild<QTableView*>("grid")->model()->index(0, 1).data().toString(),
                 "+7916" + QString::number(messages));
        delete window;
    }
};

int main(int argc, char* argv[])
{
    // The file's local times carry Moscow's offset, whatever the machine's zone.
    qputenv("TZ", "MSK-3");
    QApplication app(argc, argv);
    JournalTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_journal.moc"
