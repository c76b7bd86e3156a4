// One running program a folder, against callers that misbehave: the real program in a folder
// of its own, started and flooded by this test as another process of the user would.
#include "app/OneInstance.h"
#include "tests/support/ModalAnswerer.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int patienceMs = 30000;

// The real program in a folder of its own, with a profile so that no first-start notice comes
// first, and no browser module: the panel says so and the rest runs.
struct ProgramFolder {
    QTemporaryDir dir;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();

    ProgramFolder()
    {
        QFile profile(dir.filePath("profile.kvd"));
        QFile::copy(QUORVEL_BINARY, dir.filePath("quorvel"));
        profile.open(QIODevice::WriteOnly);
        profile.write("\r\n\r\n\r\n\r\n\r\n");
        environment.insert("QT_QPA_PLATFORM", "offscreen");
    }

    // A start of the program from this folder.
    void start(QProcess& program) const
    {
        program.setProcessEnvironment(environment);
        program.start(dir.filePath("quorvel"));
    }
    // A later start hands over to the running program and ends by itself, and well.
    bool startHandsOver() const
    {
        QProcess again;
        start(again);
        return again.waitForFinished(patienceMs) && again.exitStatus() == QProcess::NormalExit
               && again.exitCode() == 0;
    }
};

// The socket's name as a guess from outside: the folder's hash.
QString socketName(const QString& folder)
{
    return "quorvel-"
           + QCryptographicHash::hash(QFileInfo(folder).canonicalFilePath().toUtf8(),
                                      QCryptographicHash::Sha256)
                 .toHex()
                 .left(32);
}

// The lowest descriptor number that `pid` has free. Counting its open files instead would
// leave it more room for every descriptor it inherited above that number.
int lowestFreeFile(qint64 pid)
{
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    int free = 0;
    while (fds.exists(QString::number(free)))
        ++free;
    return free;
}

// Another user's listener at `path` that takes every caller, says so, and never answers.
void startForeignListener(QProcess& listener, const QString& path)
{
    listener.start("runuser", {"-u", "nobody", "--", "/usr/bin/python3", "-c",
                               "import ctypes, os, signal, socket, sys\n"
                               // Ends with runuser, however the test ends.
                               "ctypes.CDLL(None).prctl(1, signal.SIGKILL)\n"
                               "s = socket.socket(socket.AF_UNIX)\n"
                               "s.bind(sys.argv[1]); os.chmod(sys.argv[1], 0o777); s.listen()\n"
                               "print('listening', flush=True)\n"
                               "while True:\n"
                               "    c, _ = s.accept(); print('called', flush=True)\n",
                               path});
}

} // namespace

class OneInstanceTest : public QObject
{
    Q_OBJECT

    // This user's runtime folder for every program of the test, this process included.
    QTemporaryDir runtime;

    QString socketIn(const ProgramFolder& f) const
    {
        return runtime.filePath(socketName(f.dir.path()));
    }
    // The program started from `f`, once it listens.
    [[nodiscard]] bool startRunning(const ProgramFolder& f, QProcess& program) const
    {
        f.start(program);
        return program.waitForStarted()
               && QTest::qWaitFor([&] { return QFileInfo::exists(socketIn(f)); }, patienceMs);
    }

private slots:
    void initTestCase()
    {
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner
                                                  | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    }

    // Callers that connect and never write: the oldest beyond eight are closed at once, the
    // rest after 3 s, and a start in the middle of the flood still reaches the program.
    void silentCallersAreBounded()
    {
        ProgramFolder f;
        f.environment.insert("XDG_RUNTIME_DIR", runtime.path());
        QProcess program;
        QVERIFY(startRunning(f, program));

        constexpr int flood = 20;
        // Outlive the callers, whose closing at the end of the case still reports here.
        QList<qint64> closedAfter;
        QElapsedTimer clock;
        clock.start();
        std::vector<std::unique_ptr<QLocalSocket>> callers;
        const auto call = [&](int count) {
            for (int i = 0; i < count; ++i) {
                auto& caller = callers.emplace_back(std::make_unique<QLocalSocket>());
                const qsizetype n = closedAfter.size();
                closedAfter.append(-1);
                connect(caller.get(), &QLocalSocket::disconnected, this,
                        [&closedAfter, &clock, n] { closedAfter[n] = clock.elapsed(); });
                caller->connectToServer(socketIn(f));
                if (!caller->waitForConnected())
                    return false;
            }
            return true;
        };
        const auto closed = [&](int from, int to) {
            return int(std::count_if(closedAfter.begin() + from, closedAfter.begin() + to,
                                     [](qint64 at) { return at >= 0; }));
        };
        QVERIFY(call(flood));
        const int turnedAway = flood - OneInstance::waitingCallers;
        QTRY_COMPARE_WITH_TIMEOUT(closed(0, turnedAway), turnedAway, patienceMs);
        QCOMPARE(closed(turnedAway, flood), 0);
        QTRY_COMPARE_WITH_TIMEOUT(closed(0, flood), flood, patienceMs);
        for (int i = turnedAway; i < flood; ++i)
            QVERIFY2(closedAfter[i] >= OneInstance::callerWaitMs, qPrintable(QString::number(i)));

        // Eight wait again: a start makes room for itself, in place of the oldest.
        QVERIFY(call(OneInstance::waitingCallers));
        QVERIFY(f.startHandsOver());
        QTRY_COMPARE_WITH_TIMEOUT(closed(flood, flood + 1), 1, patienceMs);
        QCOMPARE(OneInstance::callerWaitMs, 3000);
        QCOMPARE(program.state(), QProcess::Running);
        program.terminate();
        QVERIFY(program.waitForFinished());
    }

    // At the limit of its open files the program turns callers away but keeps its socket;
    // with files again, the next start reaches it.
    void outOfFilesKeepsListening()
    {
        ProgramFolder f;
        f.environment.insert("XDG_RUNTIME_DIR", runtime.path());
        QProcess program;
        QVERIFY(startRunning(f, program));
        // Answering a start, it is through its own start and opens nothing more: the room
        // left below the limit is the callers'.
        QVERIFY(f.startHandsOver());
        const pid_t pid = pid_t(program.processId());
        rlimit before{};
        QCOMPARE(prlimit(pid, RLIMIT_NOFILE, nullptr, &before), 0);
        const rlimit tight{rlim_t(lowestFreeFile(pid) + 1), before.rlim_max};
        QCOMPARE(prlimit(pid, RLIMIT_NOFILE, &tight, nullptr), 0);

        std::vector<std::unique_ptr<QLocalSocket>> callers;
        for (int i = 0; i < 10; ++i) {
            auto& caller = callers.emplace_back(std::make_unique<QLocalSocket>());
            caller->connectToServer(socketIn(f));
            QVERIFY(caller->waitForConnected());
        }
        const auto stillThere = [&] {
            QList<int> open;
            for (int i = 0; i < 10; ++i) {
                if (callers[i]->state() == QLocalSocket::ConnectedState)
                    open << i;
            }
            return open;
        };
        // At once, all but the first few that the limit left room for, which still wait.
        const auto firstFewWait = [&] {
            const QList<int> open = stillThere();
            return !open.isEmpty() && open.size() < 10 && open.last() == open.size() - 1;
        };
        QTRY_VERIFY_WITH_TIMEOUT(firstFewWait(), patienceMs);
        QVERIFY(QFileInfo::exists(socketIn(f)));

        QCOMPARE(prlimit(pid, RLIMIT_NOFILE, &before, nullptr), 0);
        callers.clear();
        QVERIFY(f.startHandsOver());
        QCOMPARE(program.state(), QProcess::Running);
        program.terminate();
        QVERIFY(program.waitForFinished());
    }

    // With no runtime folder (su, a bare X session) and /tmp's fallback for it taken by another
    // user, another user's listener at the name a start would once have guessed is never
    // talked to: the program starts, and a start after it hands over to it.
    void foreignSocketIsNeverTalkedTo()
    {
        if (::geteuid() != 0)
            QSKIP("another user's listener needs root to start it");
        const passwd* nobody = getpwnam("nobody");
        QVERIFY(nobody);
        QTemporaryDir tmp;   // shared by every user, as /tmp is
        QVERIFY(::chmod(QFile::encodeName(tmp.path()).constData(), 01777) == 0);
        const QString takenRuntime =
            tmp.filePath("runtime-" + QString::fromLocal8Bit(getpwuid(::geteuid())->pw_name));
        QVERIFY(QDir().mkdir(takenRuntime));
        QVERIFY(::chown(QFile::encodeName(takenRuntime).constData(), nobody->pw_uid,
                        nobody->pw_gid) == 0);
        QTemporaryDir home;
        ProgramFolder f;
        f.environment.remove("XDG_RUNTIME_DIR");
        f.environment.insert("TMPDIR", tmp.path());
        f.environment.insert("HOME", home.path());
        f.environment.remove("XDG_CACHE_HOME");

        QProcess foreign;
        startForeignListener(foreign, tmp.filePath(socketName(f.dir.path())));
        QTRY_VERIFY_WITH_TIMEOUT(foreign.canReadLine(), patienceMs);
        QCOMPARE(foreign.readLine(), "listening\n");

        QProcess program;
        f.start(program);
        QVERIFY(program.waitForStarted());
        const QString ownSocket = home.filePath(".cache/quorvel/" + socketName(f.dir.path()));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(ownSocket), patienceMs);
        QVERIFY(f.startHandsOver());
        QCOMPARE(program.state(), QProcess::Running);
        QCOMPARE(foreign.readAll(), QByteArray());
        program.terminate();
        QVERIFY(program.waitForFinished());
        foreign.terminate();
        foreign.waitForFinished();
    }

    // A start that cannot reach the running program says so, after trying for 5 s, and ends;
    // it does not start a second program. Another user's listener put in place of the
    // program's socket is never talked to.
    void unreachableProgramIsSaid_data()
    {
        QTest::addColumn<bool>("foreign");
        QTest::newRow("program frozen") << false;
        QTest::newRow("another user's socket in its place") << true;
    }
    void unreachableProgramIsSaid()
    {
        QFETCH(bool, foreign);
        ProgramFolder f;
        f.environment.insert("XDG_RUNTIME_DIR", runtime.path());
        QProcess program;
        QVERIFY(startRunning(f, program));
        QProcess listener;
        if (!foreign) {
            QCOMPARE(::kill(pid_t(program.processId()), SIGSTOP), 0);
        } else {
            if (::geteuid() != 0)
                QSKIP("another user's listener needs root to start it");
            QVERIFY(QFile::remove(socketIn(f)));
            QVERIFY(::chmod(QFile::encodeName(runtime.path()).constData(), 01777) == 0);
            startForeignListener(listener, socketIn(f));
            QTRY_VERIFY_WITH_TIMEOUT(listener.canReadLine(), patienceMs);
            QCOMPARE(listener.readLine(), "listening\n");
            QVERIFY(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner
                                                              | QFile::ExeOwner));
        }

        ModalAnswerer answerer;
        QElapsedTimer tried;
        tried.start();
        const OneInstance start(f.dir.path());
        QVERIFY(tried.elapsed() >= 5000);
        QVERIFY(start.unreachable() && !start.handedOver());
        QCOMPARE(answerer.boxes,
                 QList<ModalAnswerer::Box>({{"Quorvel",
                                             "Программа Quorvel из этой папки уже запущена, но "
                                             "не отвечает. Подождите немного и запустите ее снова.",
                                             QMessageBox::Critical}}));

        if (foreign) {
            QCOMPARE(listener.readAll(), QByteArray());
            listener.terminate();
            listener.waitForFinished();
        } else {
            QCOMPARE(::kill(pid_t(program.processId()), SIGCONT), 0);
            const OneInstance again(f.dir.path());
            QVERIFY(again.handedOver());
        }
        program.terminate();
        QVERIFY(program.waitForFinished());
    }
};

QTEST_MAIN(OneInstanceTest)
#include "tst_oneinstance.moc"
