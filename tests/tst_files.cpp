/*
 * Tests the text-file layer and the storage of the address book and profile against real files in
 * temporary folders. The FilesTest object keeps one QTemporaryDir for all its slots. Its helpers
 * put and get write and read raw bytes there, so each case sets a file's exact bytes, calls a
 * storage function, then compares statuses and bytes. Data-driven cases pair a _data slot, which
 * fills rows, with the slot of the same name, which fetches them. Cases that switch users fork or
 * start helper programs and are skipped without root, and cases that race saves against adders run
 * those adders as separate processes.
 */
#include "storage/AddressBookFile.h"
#include "storage/DataFiles.h"
#include "storage/ProfileFile.h"
#include "tests/support/FileSizeLimit.h"
#include "textfiles/Ansi.h"
#include "textfiles/TextFile.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace TextFile = textfiles::TextFile;
using storage::AddressBook;
using storage::AppendSubscriber;
using storage::BookLines;
using storage::CreateAddressBook;
using storage::CreateDefaultProfile;
using storage::Profile;
using storage::ProfileRead;
using storage::ReadProfile;
using storage::ReadSubscribers;
using storage::Subscriber;
using storage::SubscribersRead;
using storage::SubscribersSaved;
using storage::WriteProfile;
using storage::WriteSubscribers;
using storage::bookLockWait;
using storage::saveProfile;
using storage::saveSubscribers;
using storage::subscribersAppended;
using textfiles::FileStatus;
using textfiles::TextRead;

namespace {

// The lock's wait where a case is not about its length.
constexpr std::chrono::milliseconds shortLockWait{300};

// Builds the Windows-1251 bytes of a UTF-8 literal to use as expected file contents. ASCII passes
// through, and the letters from А to я map in order from 0xC0, so А gives 0xC0 and я gives 0xC0 +
// 63 = 0xFF. Any other character, Ё included, stops the run through qFatal instead of producing
// wrong bytes.
QByteArray cp1251(const char* utf8)
{
    QByteArray out;
    for (const QChar c : QString::fromUtf8(utf8)) {
        if (c.unicode() < 0x80)
            out += char(c.unicode());
        else if (c >= u'А' && c <= u'я')
            out += char(0xC0 + (c.unicode() - u'А'));
        else
            qFatal("cp1251 fixture: unexpected character");
    }
    return out;
}

// A book of `rows` subscribers as the program writes it.
QByteArray bigBook(int rows)
{
    QByteArray book;
    for (int i = 0; i < rows; ++i)
        book += "Name" + QByteArray::number(i) + "|Family|+7916" + QByteArray::number(i)
                + "|user@mail.ru\r\n";
    return book;
}

} // namespace

// QTest runs the private slots in the order they are declared, all against the one temporary
// folder that lives as long as this object. A file left by one case is still there for the next
// unless that case removes or overwrites it.
class FilesTest : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Path of name inside the shared temporary folder.
    QString file(const QString& name) const { return dir.filePath(name); }
    void put(const QString& name, const QByteArray& bytes)
    {
        // Opening WriteOnly truncates an existing file, so afterwards the file holds exactly
        // bytes.
        QFile f(file(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), bytes.size());
    }
    QByteArray get(const QString& name) const
    {
        QFile f(file(name));
        // "<missing>" makes an unreadable file show up as a visible mismatch, instead of an empty
        // array that could equal expected empty contents.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

private slots:
    // CR LF, a lone LF and a lone CR each end one line. A terminator at the very end adds no empty
    // line, and an unterminated last line still counts. LF followed by CR is two endings, so
    // "a\n\rb" gives a, an empty line, then b.
    void splitLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("empty") << "" << QStringList();
        QTest::newRow("crlf") << "a\r\nb\r\n" << QStringList{"a", "b"};
        QTest::newRow("lf only") << "a\nb\n" << QStringList{"a", "b"};
        QTest::newRow("cr only") << "a\rb\r" << QStringList{"a", "b"};
        QTest::newRow("mixed") << "a\r\nb\nc\rd" << QStringList{"a", "b", "c", "d"};
        QTest::newRow("unterminated last") << "a\r\nb" << QStringList{"a", "b"};
        QTest::newRow("empty lines") << "\r\n\r\n\n" << QStringList{"", "", ""};
        QTest::newRow("lf then cr") << "a\n\rb" << QStringList{"a", "", "b"};
    }
    void splitLines()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        // The rows are ASCII and the splitters work on bytes, so Latin-1 carries them unchanged.
        const QByteArray bytes = text.toLatin1();
        QStringList split;
        // forEachLine reports each line as a start offset and a length into bytes, without its
        // terminator, and sliced copies exactly that span.
        TextFile::forEachLine(bytes, [&](qsizetype start, qsizetype length) {
            split << QString::fromLatin1(bytes.sliced(start, length));
        });
        QCOMPARE(split, lines);
        // The address book's lines are the same.
        const BookLines book(bytes);
        QStringList bookLines;
        for (qsizetype i = 0; i < book.size(); ++i)
            bookLines << QString::fromLatin1(book.line(i));
        QCOMPARE(bookLines, lines);
    }

    void writeGivesCp1251WithCrlf()
    {
        // The three lines are Cyrillic text, an empty line, and a line with blanks and separators.
        QCOMPARE(TextFile::write(file("w.txt"), {"Привет", "", " a|b; "}), FileStatus::Ok);
        // Every line, the last one included, ends with CR LF, and Cyrillic takes one byte per
        // letter. Blanks, | and ; inside a line are written as they are.
        QCOMPARE(get("w.txt"), cp1251("Привет\r\n\r\n a|b; \r\n"));
        // Reading decodes back to the same strings, so write followed by read gives back encodable
        // text unchanged.
        const TextRead read = TextFile::read(file("w.txt"));
        QCOMPARE(read.status, FileStatus::Ok);
        QCOMPARE(read.lines, QStringList({"Привет", "", " a|b; "}));
    }

    void unencodableTextIsRefusedBeforeWriting()
    {
        put("u.txt", "old\r\n");
        // One character with no Windows-1251 byte is enough to refuse the whole write, even though
        // the other line encodes. Append is refused the same way.
        QCOMPARE(TextFile::write(file("u.txt"), {"ok", "日本"}), FileStatus::Unencodable);
        QCOMPARE(TextFile::append(file("u.txt"), "€ok ✓"), FileStatus::Unencodable);
        // The old bytes are intact, so the refusal comes before the file is opened for writing or
        // truncated.
        QCOMPARE(get("u.txt"), QByteArray("old\r\n"));
    }

    // A full disk in the middle of a save leaves the old file whole and no stray file.
    void failedWriteKeepsOldFile()
    {
        // A folder of its own, so the stray-file check at the end sees only this case's files.
        QTemporaryDir own;
        const QString path = own.filePath("f.txt");
        QCOMPARE(TextFile::write(path, {"keep me"}), FileStatus::Ok);
        {
            // While full is in scope, writes stop at 4 bytes, which is shorter than either new
            // content. Both the rewrite and the append therefore fail part-way through.
            FileSizeLimit full(4);
            QCOMPARE(TextFile::write(path, {"a much longer replacement"}),
                     FileStatus::Unwritable);
            QCOMPARE(TextFile::append(path, "more"), FileStatus::Unwritable);
        }
        // Once the limit is gone, a read gives back the first content whole.
        QCOMPARE(TextFile::read(path).lines, QStringList{"keep me"});
        // Only f.txt is left: nothing a failed save creates beside the file stays behind.
        QCOMPARE(QDir(own.path()).entryList(QDir::Files), QStringList{"f.txt"});
    }

    // An added line starts on a line of its own, whatever ended the last one.
    void appendStartsALineOfItsOwn_data()
    {
        // A missing file is created holding only the new line. A file whose last line is closed
        // keeps that line's own ending, while an open last line gets CR LF before the new one.
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("no file") << QByteArray() << QByteArray("two\r\n");
        QTest::newRow("CR LF") << QByteArray("one\r\n") << QByteArray("one\r\ntwo\r\n");
        QTest::newRow("open last line") << QByteArray("one") << QByteArray("one\r\ntwo\r\n");
        QTest::newRow("lone LF") << QByteArray("one\n") << QByteArray("one\ntwo\r\n");
        QTest::newRow("lone CR") << QByteArray("one\r") << QByteArray("one\rtwo\r\n");
    }
    void appendStartsALineOfItsOwn()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        // a.txt is still there from the previous row, so it is removed first. For the "no file"
        // row nothing is put back.
        QFile::remove(file("a.txt"));
        if (!before.isEmpty())
            put("a.txt", before);
        QCOMPARE(TextFile::append(file("a.txt"), "two"), FileStatus::Ok);
        QCOMPARE(get("a.txt"), after);
        const QStringList lines = TextFile::read(file("a.txt")).lines;
        QCOMPARE(lines.last(), "two");
        // Only the no-file row ends with a single line; every other row has "one" before "two".
        QCOMPARE(lines.size(), before.isEmpty() ? 1 : 2);
        // A second append to a file that now ends with CR LF adds only the encoded new line.
        QCOMPARE(TextFile::append(file("a.txt"), "три"), FileStatus::Ok);
        QCOMPARE(get("a.txt"), after + cp1251("три\r\n"));
    }

    void unreachableDirectory()
    {
        // "plain" is a regular file, so no path beneath it can be opened. Write and append report
        // Unwritable, while read reports Missing.
        put("plain", "not a directory");
        const QString inside = file("plain") + "/f.txt";
        QCOMPARE(TextFile::write(inside, {"x"}), FileStatus::Unwritable);
        QCOMPARE(TextFile::append(inside, "x"), FileStatus::Unwritable);
        QCOMPARE(TextFile::read(inside).status, FileStatus::Missing);
    }

    // A folder where the file should be is named as such, and stays a folder.
    void folderInPlaceOfTheFile()
    {
        // A folder stands where a file is expected. All three calls report NotAFile rather than
        // Missing or Unwritable, and the last check shows the folder was not removed to make room.
        QVERIFY(QDir().mkpath(file("adir")));
        QCOMPARE(TextFile::read(file("adir")).status, FileStatus::NotAFile);
        QCOMPARE(TextFile::write(file("adir"), {"x"}), FileStatus::NotAFile);
        QCOMPARE(TextFile::append(file("adir"), "x"), FileStatus::NotAFile);
        QVERIFY(QFileInfo(file("adir")).isDir());
    }

    // An append that fails part-way (the size limit falls inside the new line) leaves the
    // file byte for byte as it was.
    void failedAppendLeavesNoPartialLine_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<int>("room");   // bytes the limit leaves past the current size
        QTest::newRow("one byte") << QByteArray("a|b|c|d\r\n") << 1;
        QTest::newRow("most of the line") << QByteArray("a|b|c|d\r\n") << 12;
        // After an open last line, the append writes CR LF first, so room 3 lets that ending and
        // one byte of the line through. The ending must be undone as well.
        QTest::newRow("after an open last line") << QByteArray("a|b|c|d") << 3;
    }
    void failedAppendLeavesNoPartialLine()
    {
        QFETCH(QByteArray, before);
        QFETCH(int, room);
        put("partial.txt", before);
        {
            // The limit counts from the file's current size, so it falls inside the bytes being
            // added.
            FileSizeLimit full(before.size() + room);
            QCOMPARE(TextFile::append(file("partial.txt"), "Partial|line|+7 999|p@q.ru"),
                     FileStatus::Unwritable);
        }
        QCOMPARE(get("partial.txt"), before);
    }

    // A file replaced by root keeps its owner, group and permissions.
    void replacingKeepsTheOwner()
    {
        // Giving the file to another user needs root, so the case is skipped for anyone else.
        if (geteuid() != 0)
            QSKIP("giving a file to another owner needs root");
        const QString path = file("owned.txt");
        QCOMPARE(TextFile::write(path, {"old"}), FileStatus::Ok);
        const QByteArray name = QFile::encodeName(path);
        // The file is given uid 4242, gid 4343 and mode 0640, ids the test process never runs as.
        // A save that swapped in a new file would show root's ids instead.
        QCOMPARE(::chown(name.constData(), 4242, 4343), 0);
        QCOMPARE(::chmod(name.constData(), 0640), 0);
        QCOMPARE(TextFile::write(path, {"by root"}), FileStatus::Ok);
        QCOMPARE(QFileInfo(path).ownerId(), 4242u);
        QCOMPARE(QFileInfo(path).groupId(), 4343u);
        // The mask keeps the three low hex digits of Qt's permission flags, which the comparison
        // expects to mirror the octal mode 0640.
        QCOMPARE(int(QFileInfo(path).permissions() & 0x0777), 0x0640);
    }

    // As an unprivileged user ("nobody"), where no new file can take the old one's place:
    // the file is rewritten in place when it may be, and keeps its owner; what cannot be done
    // leaves it as it was.
    void inPlaceWhereNoNewFileCanStand_data()
    {
        // The columns are: the folder and file modes set before the child runs; whether uid 65534
        // owns both files (otherwise uid 4242 owns them and root owns the folder); the child's
        // operation; the status it must exit with; and the changed file's bytes afterwards.
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<int>("fileMode");
        QTest::addColumn<bool>("ownedByNobody");
        QTest::addColumn<QByteArray>("operation");
        QTest::addColumn<FileStatus>("status");
        QTest::addColumn<QByteArray>("after");
        const QByteArray old = "a|b|c|d\r\ne|f|g|h\r\n";
        const QByteArray saved = "x|y|z|w\r\n";
        const QByteArray appended = old + "n|o|p|q\r\n";
        // In a sticky, world-writable folder the child may create files, but the book belongs to
        // someone else. Replacing it would change its owner, so the save has to rewrite it in
        // place.
        QTest::newRow("another owner's file, shared folder")
            << 01777 << 0666 << false << QByteArray("save") << FileStatus::Ok << saved;
        // In a root-owned folder with mode 0755 nothing new can be created, but the file is
        // world-writable. Save, add and profile writes all go through in place.
        QTest::newRow("read-only folder: save") << 0755 << 0666 << false << QByteArray("save")
                                                << FileStatus::Ok << saved;
        QTest::newRow("read-only folder: add") << 0755 << 0666 << false << QByteArray("add")
                                               << FileStatus::Ok << appended;
        QTest::newRow("read-only folder: profile") << 0755 << 0666 << false
                                                   << QByteArray("profile") << FileStatus::Ok
                                                   << QByteArray("1\r\n2\r\n3\r\n4\r\n5\r\n");
        // With file mode 0644 and owner 4242, uid 65534 can write neither the folder nor the file,
        // so the save is refused and the old bytes stay.
        QTest::newRow("read-only folder and file") << 0755 << 0644 << false << QByteArray("save")
                                                   << FileStatus::Unwritable << old;
        // The file may grow by 4 bytes at most.
        QTest::newRow("new contents over the size limit")
            << 0755 << 0666 << false << QByteArray("grow") << FileStatus::TooLarge << old;
        // Where the user owns both folder and file, a new file may take the old one's place, and
        // the owner is still uid 65534 afterwards.
        QTest::newRow("own file, own folder: replaced") << 0777 << 0644 << true
                                                        << QByteArray("save") << FileStatus::Ok
                                                        << saved;
    }
    void inPlaceWhereNoNewFileCanStand()
    {
        if (geteuid() != 0)
            QSKIP("becoming another user needs root");
        QFETCH(int, folderMode);
        QFETCH(int, fileMode);
        QFETCH(bool, ownedByNobody);
        QFETCH(QByteArray, operation);
        QFETCH(FileStatus, status);
        QFETCH(QByteArray, after);
        // A fresh folder for each row, so the modes and owners of one row do not carry over to the
        // next.
        QTemporaryDir folder;
        const QString book = folder.filePath("abooks.kvd");
        const QString profile = folder.filePath("profile.kvd");
        const QByteArray old = "a|b|c|d\r\ne|f|g|h\r\n";
        // Both files get the same old bytes, owner and mode, so whichever file the operation
        // changes can be checked the same way.
        for (const QString& path : {book, profile}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(old);
            f.close();
            const QByteArray name = QFile::encodeName(path);
            const uid_t owner = ownedByNobody ? 65534 : 4242;
            QCOMPARE(::chown(name.constData(), owner, owner), 0);
            QCOMPARE(::chmod(name.constData(), mode_t(fileMode)), 0);
        }
        const QByteArray folderName = QFile::encodeName(folder.path());
        // The folder belongs to uid 65534 only in the own-folder row; otherwise root owns it.
        QCOMPARE(::chown(folderName.constData(), ownedByNobody ? 65534 : 0, 0), 0);
        QCOMPARE(::chmod(folderName.constData(), mode_t(folderMode)), 0);
        // Where the old contents stand during a rewrite in place: nobody's data folder.
        QTemporaryDir data;
        // The child's XDG_DATA_HOME points here, and uid 65534 must own it to write there.
        QCOMPARE(::chown(QFile::encodeName(data.path()).constData(), 65534, 65534), 0);

        // The operation runs in a forked child that drops to gid and then uid 65534, in that order
        // because after setuid the group can no longer be changed. The child's FileStatus comes
        // back as its exit code, and 100 marks a failed switch of user.
        const pid_t child = fork();
        if (child == 0) {
            if (setgid(65534) != 0 || setuid(65534) != 0)
                _exit(100);
            qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
            // The limit is the old 18 bytes plus 4, so 22. The three new lines need 9 + 9 + 17 =
            // 35 bytes, so the write must report TooLarge and leave the old bytes in place.
            if (operation == "grow") {
                FileSizeLimit limit(old.size() + 4);
                _exit(int(TextFile::write(book, {"a|b|c|d", "e|f|g|h", "grown|by|a|line"})));
            }
            if (operation == "add")
                _exit(int(AppendSubscriber(folder.path(), Subscriber{"n", "o", "p", "q"})));
            if (operation == "profile")
                _exit(int(WriteProfile(folder.path(), {"1", "2", "3", "4", "5"})));
            // The save rows pass old as what was last read, so no change by others is found, and
            // the book becomes the single line x|y|z|w followed by CR LF.
            _exit(int(saveSubscribers(folder.path(), old, BookLines("x|y|z|w")).status));
        }
        int exit = 0;
        QCOMPARE(waitpid(child, &exit, 0), child);
        // WIFEXITED rules out a child killed by a signal before its exit code is read as a status.
        QVERIFY(WIFEXITED(exit));
        QCOMPARE(FileStatus(WEXITSTATUS(exit)), status);
        // The profile row changes the profile; every other row changes the book.
        const QString changed = operation == "profile" ? profile : book;
        QFile result(changed);
        QVERIFY(result.open(QIODevice::ReadOnly));
        QCOMPARE(result.readAll(), after);
        // The owner is unchanged. A rewrite in place keeps uid 4242, and in the own-folder row uid
        // 65534 owned the file before.
        QCOMPARE(QFileInfo(changed).ownerId(), ownedByNobody ? 65534u : 4242u);
        // Nothing left beside the files: no lock, no half-written replacement.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files),
                 QStringList({"abooks.kvd", "profile.kvd"}));
    }

    // The first five lines fill FirstName, LastName, MiddleName, Email and MobilePhone in that
    // order. Blanks and separator characters inside a field are kept.
    void readProfile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<FileStatus>("status");
        QTest::addColumn<QStringList>("fields");
        const QStringList five{"Иван ", " Петров", "", "a|b;c", "+7 333"};
        const QByteArray lines = cp1251("Иван \r\n Петров\r\n\r\na|b;c\r\n+7 333");
        QTest::newRow("crlf") << lines + "\r\n" << FileStatus::Ok << five;
        // The fifth line may lack its ending, lines past the fifth are ignored, and LF-only
        // endings read the same as CR LF.
        QTest::newRow("fifth unterminated") << lines << FileStatus::Ok << five;
        QTest::newRow("more lines") << lines + "\r\nextra\r\n" << FileStatus::Ok << five;
        QTest::newRow("lf only") << QByteArray(lines).replace("\r\n", "\n") + "\n"
                                 << FileStatus::Ok << five;
        // Fewer than five lines give Short with the missing fields empty, and an empty file gives
        // Short with all five fields empty.
        QTest::newRow("short") << cp1251("Иван\r\nПетров\r\n") << FileStatus::Short
                               << QStringList{"Иван", "Петров", "", "", ""};
        QTest::newRow("empty file") << QByteArray() << FileStatus::Short
                                    << QStringList{"", "", "", "", ""};
    }
    void readProfile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(FileStatus, status);
        QFETCH(QStringList, fields);
        put("profile.kvd", bytes);
        const ProfileRead read = ReadProfile(dir.path());
        QCOMPARE(read.status, status);
        const Profile& p = read.profile;
        QCOMPARE(QStringList({p.FirstName, p.LastName, p.MiddleName, p.Email, p.MobilePhone}),
                 fields);
        // Reading never rewrites the file, not even a short one.
        QCOMPARE(get("profile.kvd"), bytes);
    }

    void writeProfileReplacesWithFiveLines()
    {
        // Seven lines are there before, and CreateDefaultProfile replaces all of them with exactly
        // five empty lines.
        put("profile.kvd", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n");
        QCOMPARE(CreateDefaultProfile(dir.path()), FileStatus::Ok);
        QCOMPARE(get("profile.kvd"), QByteArray("\r\n\r\n\r\n\r\n\r\n"));
        QCOMPARE(WriteProfile(dir.path(), Profile()), FileStatus::Ok);
        // A default Profile is five empty lines: 5 × CR LF = 10 bytes.
        QCOMPARE(get("profile.kvd").size(), 10);
        const Profile p{" Имя ", "Фамилия", "", "a@b.ru", "7|3;3"};
        QCOMPARE(WriteProfile(dir.path(), p), FileStatus::Ok);
        // Fields go out in order with no trimming or escaping, so a | or ; inside a field stays as
        // it is.
        QCOMPARE(get("profile.kvd"), cp1251(" Имя \r\nФамилия\r\n\r\na@b.ru\r\n7|3;3\r\n"));
        QCOMPARE(ReadProfile(dir.path()).profile, p);
    }

    // Two windows, in this program or two, read the profile; the first saves; the second's
    // save would lose that change and is refused, the file left as the first wrote it.
    void profileChangedSinceReadIsNotSavedOver()
    {
        put("profile.kvd", "\r\n\r\n\r\n\r\n\r\n");
        // Each reader keeps the raw bytes it saw, and saveProfile compares them with the file
        // before writing.
        QByteArray seenByA = ReadProfile(dir.path()).bytes;
        QByteArray seenByB = ReadProfile(dir.path()).bytes;
        // On success saveProfile sets the passed bytes to what it wrote, so A's next save is
        // compared against its own write.
        QCOMPARE(saveProfile(dir.path(), seenByA, {"", "Surname", "", "", ""}), FileStatus::Ok);
        const QByteArray aWrote = "\r\nSurname\r\n\r\n\r\n\r\n";
        QCOMPARE(seenByA, aWrote);
        // B's bytes no longer match the file, so its save is refused with Changed and nothing is
        // written.
        QCOMPARE(saveProfile(dir.path(), seenByB, {"", "", "Middle", "", ""}),
                 FileStatus::Changed);
        QCOMPARE(get("profile.kvd"), aWrote);
        // A's window saves again over what it wrote itself.
        QCOMPARE(saveProfile(dir.path(), seenByA, {"", "Surname", "Middle", "", ""}),
                 FileStatus::Ok);
        QCOMPARE(get("profile.kvd"), QByteArray("\r\nSurname\r\nMiddle\r\n\r\n\r\n"));
    }

    void subscriberFields_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("fields");
        QTest::newRow("four") << "Иван|Петров|+7 333|a@b.ru"
                              << QStringList{"Иван", "Петров", "+7 333", "a@b.ru"};
        // fieldOf splits at | and keeps blanks. Pieces past the fourth are dropped, and missing
        // pieces come back empty.
        QTest::newRow("separators only") << "|||" << QStringList{"", "", "", ""};
        QTest::newRow("blanks kept") << " a | b ||" << QStringList{" a ", " b ", "", ""};
        QTest::newRow("five pieces") << "a|b|c|d|e" << QStringList{"a", "b", "c", "d"};
        QTest::newRow("two pieces") << "a|b" << QStringList{"a", "b", "", ""};
        QTest::newRow("empty line") << "" << QStringList{"", "", "", ""};
    }
    void subscriberFields()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, fields);
        // Every row is encodable text, so encode's result is dereferenced without a check.
        const QByteArray bytes = *textfiles::Ansi::encode(line);
        QStringList found;
        for (int i = 0; i < 4; ++i)
            found << textfiles::Ansi::decode(Subscriber::fieldOf(bytes, i));
        QCOMPARE(found, fields);
    }

    // Reading a book and writing the same subscribers back loses nothing.
    void addressBookRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("written");
        // written is what WriteSubscribers gives from the lines just read. CR LF endings are
        // restored, while short or extra pieces, empty lines and bytes without a letter are kept
        // byte for byte.
        const QByteArray system = cp1251("Иван|Петров|7333|ivan@mail.ru\r\n|||\r\n a | b |c|d\r\n");
        QTest::newRow("system-written") << system << system;
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("short lines") << QByteArray("a|b\r\nalone\r\n") << QByteArray("a|b\r\nalone\r\n");
        QTest::newRow("extra pieces") << QByteArray("a|b|c|d|e||f\r\n") << QByteArray("a|b|c|d|e||f\r\n");
        QTest::newRow("empty lines") << QByteArray("\r\n\r\na|b|c|d\r\n\r\n")
                                     << QByteArray("\r\n\r\na|b|c|d\r\n\r\n");
        QTest::newRow("lf only") << QByteArray("a|b|c|d\ne|f|g|h\n")
                                 << QByteArray("a|b|c|d\r\ne|f|g|h\r\n");
        QTest::newRow("unterminated last") << QByteArray("a|b|c|d\r\ne|f|g|h")
                                           << QByteArray("a|b|c|d\r\ne|f|g|h\r\n");
        // A byte that Windows-1251 leaves without a letter goes back as it came.
        QTest::newRow("byte without a letter") << QByteArray("\x98|b|c|d\r\n")
                                               << QByteArray("\x98|b|c|d\r\n");
        // A lone CR ends a line just as CR LF does, so "a|b\rc|d" is two lines, and each is
        // written back with CR LF.
        QTest::newRow("CR alone") << QByteArray("a|b\rc|d\r\n") << QByteArray("a|b\r\nc|d\r\n");
    }
    void addressBookRoundTrip()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, written);
        put("abooks.kvd", file);
        const SubscribersRead read = ReadSubscribers(dir.path());
        QCOMPARE(read.status, FileStatus::Ok);
        // read.bytes is the file exactly as found, including LF-only endings and an open last
        // line.
        QCOMPARE(read.bytes, file);
        QCOMPARE(WriteSubscribers(dir.path(), read.lines), FileStatus::Ok);
        QCOMPARE(get("abooks.kvd"), written);
    }

    void addressBookWriteAndCreate()
    {
        put("abooks.kvd", "a|b|c|d\r\n");
        // An empty list writes an empty file rather than removing it.
        QCOMPARE(WriteSubscribers(dir.path(), {}), FileStatus::Ok);
        QCOMPARE(get("abooks.kvd"), QByteArray());
        QFile::remove(file("abooks.kvd"));
        // A missing book is reported as Missing, not read as an empty book.
        QCOMPARE(ReadSubscribers(dir.path()).status, FileStatus::Missing);
        // CreateAddressBook makes an empty file when there is none and leaves an existing book's
        // contents alone.
        QCOMPARE(CreateAddressBook(dir.path()), FileStatus::Ok);
        QCOMPARE(get("abooks.kvd"), QByteArray());
        // A book that an add created while the first-use notice was up is not emptied.
        put("abooks.kvd", "a|b|c|d\r\n");
        QCOMPARE(CreateAddressBook(dir.path()), FileStatus::Ok);
        QCOMPARE(get("abooks.kvd"), QByteArray("a|b|c|d\r\n"));
    }

    // The book's lock as another program may have left it. An add waits for a live
    // program's lock (the program's own 5 s), with this program's timers running, then
    // refuses, naming the cause; a lock whose program has ended is taken over at once.
    void bookLock_data()
    {
        QTest::addColumn<QByteArray>("lock");
        QTest::addColumn<bool>("asNobody");
        QTest::addColumn<FileStatus>("status");
        QTest::addColumn<int>("waitMs");   // the add's wait for the lock
        // programs is the add's own 5 s wait. The shortened rows use 300 ms because their outcome
        // does not depend on how long the wait is.
        const int programs = int(bookLockWait.count());
        const int shortened = int(shortLockWait.count());
        // A live lock is refused with Locked after the whole wait. A lock left by an ended program
        // is taken over with Ok before the wait runs out. Another user's ended lock in a sticky
        // folder cannot be removed, giving StaleLock, and a folder named like the lock gives
        // LockNotAFile.
        QTest::newRow("held by a live program") << QByteArray("live") << false
                                                << FileStatus::Locked << programs;
        QTest::newRow("held by a live program for an hour")
            << QByteArray("live, old") << false << FileStatus::Locked << shortened;
        QTest::newRow("left by an ended program") << QByteArray("ended") << false
                                                  << FileStatus::Ok << programs;
        QTest::newRow("left by another user's ended program")
            << QByteArray("ended, another user's") << true << FileStatus::StaleLock << shortened;
        QTest::newRow("a folder in its place") << QByteArray("folder") << false
                                               << FileStatus::LockNotAFile << shortened;
    }
    void bookLock()
    {
        // The live rows rely on the program's wait being exactly 5 seconds.
        QCOMPARE(bookLockWait, std::chrono::seconds(5));
        QFETCH(QByteArray, lock);
        QFETCH(bool, asNobody);
        QFETCH(FileStatus, status);
        QFETCH(int, waitMs);
        const std::chrono::milliseconds wait(waitMs);
        // Only the row that needs another user is skipped without root.
        if (asNobody && geteuid() != 0)
            QSKIP("becoming another user needs root");
        QTemporaryDir folder;
        // Shared, as a folder where each user may remove only his own files.
        QVERIFY(QFile::setPermissions(folder.path(), QFileDevice::Permissions(0x7777)));
        QCOMPARE(::chmod(QFile::encodeName(folder.path()).constData(), 01777), 0);
        const QString lockPath = folder.filePath("abooks.kvd.lock");
        // live is declared outside the branches, so a lock it takes stays held until the slot
        // returns.
        QLockFile live(lockPath);
        if (lock == "live") {
            QVERIFY(live.tryLock());
        } else if (lock == "live, old") {
            // Naming this live program, an hour old, as a program on a file system without
            // file locks leaves it.
            QVERIFY(live.tryLock());
            // The lock file's contents name this process. They are read, the lock is released,
            // which removes the file, and the same contents are written back dated an hour ago.
            // The result is a lock naming a living process that looks old.
            QFile held(lockPath);
            QVERIFY(held.open(QIODevice::ReadOnly));
            const QByteArray naming = held.readAll();
            held.close();
            live.unlock();
            QVERIFY(held.open(QIODevice::WriteOnly));
            QVERIFY(held.write(naming) == naming.size() && held.flush());
            QVERIFY(held.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                     QFileDevice::FileModificationTime));
        } else if (lock.startsWith("ended")) {
            // Taken by a program that ends without giving it back.
            const pid_t taker = fork();
            if (taker == 0) {
                if (asNobody && setuid(4242) != 0)
                    _exit(1);
                QLockFile left(lockPath);
                _exit(left.tryLock() ? 0 : 1);
            }
            int exit = 0;
            QCOMPARE(waitpid(taker, &exit, 0), taker);
            QCOMPARE(WEXITSTATUS(exit), 0);
        } else {
            QVERIFY(QDir(folder.path()).mkdir("abooks.kvd.lock"));
        }
        const QByteArray book = "a|b|c|d\r\n";
        QFile file(folder.filePath("abooks.kvd"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(book);
        file.close();
        // 0x6666 gives read and write to all, so uid 65534 can append to the book that root
        // created.
        QVERIFY(QFile::setPermissions(file.fileName(), QFileDevice::Permissions(0x6666)));

        const Subscriber s{"e", "f", "g", "h"};
        // Timing starts before the add, so in the nobody row it includes the fork.
        QElapsedTimer waited;
        waited.start();
        FileStatus added;
        if (asNobody) {
            const pid_t child = fork();
            if (child == 0) {
                if (setgid(65534) != 0 || setuid(65534) != 0)
                    _exit(100);
                // The child waits with sleepFor for the row's wait, and its exit code carries the
                // status.
                _exit(int(AppendSubscriber(folder.path(), s, {storage::sleepFor, wait})));
            }
            int exit = 0;
            QCOMPARE(waitpid(child, &exit, 0), child);
            added = FileStatus(WEXITSTATUS(exit));
        } else {
            // The timer fires ten times per wait. If a Locked add blocked the event loop, ticks
            // would stay at zero, so at least two ticks show the pauses ran the loop.
            int ticks = 0;
            QTimer alive;
            connect(&alive, &QTimer::timeout, [&] { ++ticks; });
            alive.start(wait / 10);
            // A window's wait: its timers run meanwhile.
            const auto pause = [](std::chrono::milliseconds duration) {
                QEventLoop loop;
                QTimer::singleShot(duration, &loop, &QEventLoop::quit);
                loop.exec();
                return true;
            };
            added = AppendSubscriber(folder.path(), s, {pause, wait});
            if (status == FileStatus::Locked)
                QVERIFY(ticks >= 2);   // the program went on meanwhile
        }
        QCOMPARE(added, status);
        // The book gains the new line only when the add succeeded; otherwise its bytes are
        // unchanged.
        QCOMPARE(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray(),
                 status == FileStatus::Ok ? book + "e|f|g|h\r\n" : book);
        // Refused after the whole wait; taken over without it.
        if (status == FileStatus::Ok)
            QVERIFY(waited.elapsed() < waitMs);
        else
            QVERIFY(waited.elapsed() >= waitMs);
    }

    // A save refuses a held book as an add does.
    void saveOfAHeldBookIsRefused()
    {
        put("abooks.kvd", "a|b|c|d\r\n");
        // This process holds the lock through QLockFile, as another program would. The last-seen
        // bytes match the file, so only the lock stops the save, after its 300 ms.
        QLockFile other(file("abooks.kvd.lock"));
        QVERIFY(other.tryLock());
        QCOMPARE(saveSubscribers(dir.path(), "a|b|c|d\r\n", BookLines(), {storage::sleepFor, shortLockWait}).status,
                 FileStatus::Locked);
        QCOMPARE(get("abooks.kvd"), QByteArray("a|b|c|d\r\n"));
    }

    // Another program adds while this one saves the book over and over: every add that was
    // reported done is in the file afterwards, once.
    void addsDuringSavesAreKept()
    {
        QTemporaryDir own;
        // 20000 rows make each save long enough for the adder's appends to land in the middle of
        // it.
        const QByteArray book = bigBook(20000);
        QFile f(own.filePath("abooks.kvd"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(book), book.size());
        f.close();
        AddressBook opened(own.path(), {});
        const SubscribersRead read = opened.read();
        QCOMPARE(read.status, FileStatus::Ok);
        BookLines kept = read.lines;
        // Removing row 0 makes every save a real change, since the file never equals kept.
        kept.remove(0);   // one deleted before saving

        QProcess adder;
        // The helper gets the folder and 300. The checks below expect a stdout line "<n> added"
        // for each finished add, and a book line Added|<n>|+7<n>|a<n>@b.ru.
        adder.start(ADD_SUBSCRIBERS, {own.path(), "300"});
        QVERIFY(adder.waitForStarted());
        int saves = 0;
        int savesWhileAdding = 0;
        // Whether the adder is running is read before each save, so one more save still runs after
        // it ends. At most 400 saves are made.
        while (saves < 400) {
            const bool adding = adder.state() == QProcess::Running;
            const SubscribersSaved saved = opened.save(kept);
            QCOMPARE(saved.status, FileStatus::Ok);
            // Each save returns the lines now in the file, including adds found meanwhile, and
            // these become what the next save keeps.
            kept = saved.lines;
            ++saves;
            if (!adding)
                break;
            ++savesWhileAdding;
        }
        // It may have ended before the last save.
        QVERIFY(adder.state() == QProcess::NotRunning || adder.waitForFinished(60000));
        QCOMPARE(adder.exitStatus(), QProcess::NormalExit);
        // Fewer than three saves during the adds would leave the race untested.
        QVERIFY2(savesWhileAdding >= 3, "the saves did not overlap the adds");

        const QList<QByteArray> reports = adder.readAllStandardOutput().split('\n');
        const QStringList lines = TextFile::read(own.filePath("abooks.kvd")).lines;
        int added = 0;
        for (const QByteArray& report : reports) {
            if (!report.endsWith(" added"))
                continue;
            ++added;
            const QString number = QString::fromLatin1(report.split(' ').first());
            // Every reported add is in the file exactly once: no save lost it and none duplicated
            // it.
            QCOMPARE(lines.count(QStringLiteral("Added|%1|+7%1|a%1@b.ru").arg(number)), 1);
        }
        // 20000 rows less the one removed, plus every reported add, gives 19999 + added. So no
        // unreported add landed either.
        QCOMPARE(lines.size(), 19999 + added);
        qInfo("%d adds reported done during %d saves, all of them in the file", added,
              savesWhileAdding);
    }

    // A save stopped at each of its steps in turn (the program killed there), and failed at
    // each as on a full disk: the next start finds the old file or the new one, byte for byte,
    // or puts the old one back and says so, and nothing of the save is left behind. A failed
    // save leaves the old file, and tried again it goes through. Run as an unprivileged user
    // ("nobody"), for whom the folder or the file may not be his.
    void interruptedSaves_data()
    {
        QTest::addColumn<QByteArray>("kind");    // as save_in_steps takes it
        QTest::addColumn<QByteArray>("place");
        QTest::addColumn<int>("leastSteps");     // the writes of a book of three pieces, at least
        // A folder the user owns lets a new file replace the old one. A read-only folder or
        // another owner's file forces a rewrite in place, which takes more steps, as leastSteps
        // shows.
        QTest::newRow("book: new file replaces it") << QByteArray("book")
                                                    << QByteArray("own folder") << 5;
        QTest::newRow("book: in place, folder takes no file")
            << QByteArray("book") << QByteArray("read-only folder") << 12;
        QTest::newRow("book: in place, another owner's file")
            << QByteArray("book") << QByteArray("another owner's file") << 12;
        QTest::newRow("append") << QByteArray("append") << QByteArray("own folder") << 2;
        QTest::newRow("profile: new file replaces it") << QByteArray("profile")
                                                       << QByteArray("own folder") << 3;
        QTest::newRow("profile: in place, folder takes no file")
            << QByteArray("profile") << QByteArray("read-only folder") << 8;
        // The journal is this user's alone: in place only where the folder is not his.
        QTest::newRow("journal clean-up: new file replaces it")
            << QByteArray("journal") << QByteArray("own folder") << 5;
        QTest::newRow("journal clean-up: in place, folder takes no file")
            << QByteArray("journal") << QByteArray("read-only folder, own file") << 12;
    }
    void interruptedSaves()
    {
        if (geteuid() != 0)
            QSKIP("becoming another user needs root");
        QFETCH(QByteArray, kind);
        QFETCH(QByteArray, place);
        QFETCH(int, leastSteps);
        const QString name = kind == "profile"   ? "profile.kvd"
                             : kind == "journal" ? "journal.kvd"
                                                 : "abooks.kvd";
        QByteArray old;
        QByteArray saved;
        if (kind == "book") {
            // Three pieces of a write; the new book is shorter, as after deleting rows.
            old = bigBook(64000);
            saved = old.mid(old.indexOf("Name1000|"));
        } else if (kind == "append") {
            old = "a|b|c|d\r\n";
            saved = old + "New|Subscriber|+7 900|n@b.ru\r\n";
        } else if (kind == "journal") {
            // Three pieces of a write: the messages of 2024 stay, those of 2020 go.
            for (int i = 1; i <= 32000; ++i) {
                const QByteArray n = QByteArray::number(i);
                const QByteArray year = i <= 1000 ? "2020" : "2024";
                const QByteArray lines = "> " + n + "|" + year + "-05-14T10:31:02+03:00|+7916" + n
                                         + "|Name|Message " + n + "|Sender\r\n+ " + n + "|"
                                         + year + "-05-14T10:31:03+03:00\r\n";
                old += lines;
                if (i > 1000)
                    saved += lines;
            }
        } else {
            // The profile's five numbered lines are replaced by five fields, one of them empty.
            old = "1\r\n2\r\n3\r\n4\r\n5\r\n";
            saved = "First\r\nSecond\r\n\r\nmail@b.ru\r\n+7 900\r\n";
        }

        // root holds the app folder and the data folder, and both are rebuilt for every run.
        QTemporaryDir root;
        const QString appDir = root.filePath("app");
        const QString data = root.filePath("data");
        const auto chown = [](const QString& path, uid_t owner) {
            return ::chown(QFile::encodeName(path).constData(), owner, owner) == 0;
        };
        const auto chmod = [](const QString& path, mode_t mode) {
            return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
        };
        // Mode 0755 lets uid 65534 reach the folders inside root.
        QVERIFY(chmod(root.path(), 0755));
        // prepare rebuilds both folders from nothing. It writes the file with the old bytes and a
        // file "new" with the saved bytes, then sets owners and modes for the row's place. data
        // belongs to uid 65534 so the helper can write there.
        const auto prepare = [&] {
            QDir(appDir).removeRecursively();
            QDir(data).removeRecursively();
            QVERIFY(QDir().mkpath(appDir) && QDir().mkpath(data) && chown(data, 65534));
            for (const auto& [file, bytes] : {std::pair(name, old), std::pair(QString("new"), saved)}) {
                QFile f(appDir + '/' + file);
                QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
            }
            const QString file = appDir + '/' + name;
            if (place == "own folder") {
                QVERIFY(chown(appDir, 65534) && chown(file, 65534));
            } else if (place == "read-only folder") {
                QVERIFY(chmod(appDir, 0755) && chmod(file, 0666));
            } else if (place == "read-only folder, own file") {
                QVERIFY(chmod(appDir, 0755) && chown(file, 65534) && chmod(file, 0600));
            } else {
                QVERIFY(chmod(appDir, 01777) && chown(file, 4242) && chmod(file, 0666));
            }
        };
        // run starts SAVE_IN_STEPS as nobody through runuser, with XDG_DATA_HOME set to data, and
        // returns its trimmed stdout. A run longer than 60 s returns "did not finish", which then
        // fails the checks that follow.
        const auto run = [&](const QStringList& args) {
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("XDG_DATA_HOME", data);
            child.setProcessEnvironment(env);
            child.start("runuser", QStringList{"-u", "nobody", "--", SAVE_IN_STEPS} + args);
            if (!child.waitForFinished(60000))
                return QByteArray("did not finish");
            return child.readAllStandardOutput().trimmed();
        };
        // Lists hidden files too, in the app folder and in the data subfolder (prefixed data/),
        // leaving out the file and "new". A clean run leaves the list empty.
        const auto leftBehind = [&] {
            QStringList files = QDir(appDir).entryList(QDir::Files | QDir::Hidden);
            for (const QString& f : QDir(data + "/quorvel").entryList(QDir::Files | QDir::Hidden))
                files << "data/" + f;
            files.removeOne(name);
            files.removeOne("new");
            return files;
        };
        const auto contents = [&] {
            QFile f(appDir + '/' + name);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
        };

        // The whole save, its steps counted.
        prepare();
        // "kill 0" runs the whole save. The reply's first word is "steps", the second is the step
        // count and the fourth is the status.
        const QList<QByteArray> whole = run({kind, appDir, "kill", "0"}).split(' ');
        QCOMPARE(whole.value(0), "steps");
        QCOMPARE(whole.value(3).toInt(), int(FileStatus::Ok));
        QCOMPARE(contents(), saved);
        const int steps = whole.value(1).toInt();
        QVERIFY2(steps >= leastSteps, qPrintable(QString("%1 steps").arg(steps)));
        QCOMPARE(leftBehind(), QStringList());

        // Each step is tried twice: once with the helper killed there, and once with it failing
        // there as on a full disk.
        for (const QString how : {"kill", "fail"}) {
            for (int step = 1; step <= steps; ++step) {
                const QByteArray at = QString("%1 at step %2 of %3").arg(how).arg(step)
                                          .arg(steps).toUtf8();
                prepare();
                const QList<QByteArray> ended = run({kind, appDir, how, QString::number(step)})
                                                    .split(' ');
                const bool killed = how == "kill";
                // A killed helper prints no "steps" report; a failed one still does.
                QVERIFY2(killed == (ended.value(0) != "steps"), at);
                // A leftover whose name ends in backup holds old contents that a cut-short rewrite
                // in place kept.
                const bool keptOld =
                    !leftBehind().filter(QRegularExpression("backup$")).isEmpty();
                // "start" runs the helper's startup recovery. Its reply gives a Recovery value per
                // file: word 1 for the book, word 3 for the profile and word 5 for the journal.
                const QList<QByteArray> start = run({"start", appDir}).split(' ');
                const auto recovery = TextFile::Recovery(
                    start.value(kind == "profile" ? 3 : kind == "journal" ? 5 : 1).toInt());
                const QByteArray now = contents();
                // Whatever the step, the file is whole, either old or saved.
                QVERIFY2(now == old || now == saved, at);
                // The old contents that a cut-short rewrite kept are put back, and said so.
                QVERIFY2(keptOld == (recovery == TextFile::Recovery::Restored), at);
                if (keptOld)
                    QVERIFY2(now == old, at);
                if (!killed) {
                    // A failure is put right at once: reported, the old file whole; the same
                    // save, tried again, goes through.
                    QVERIFY2(!keptOld, at);
                    // In a failed run the reply's sixth word is "1" and its eighth is Ok, for the
                    // same save tried again.
                    QVERIFY2(ended.value(5) == "1", at);
                    QVERIFY2(ended.value(7).toInt() == int(FileStatus::Ok), at);
                    QVERIFY2(now == saved, at);
                }
                // After recovery nothing of the save remains; the message lists anything that
                // does.
                QVERIFY2(leftBehind().isEmpty(), at + ": " + leftBehind().join(' ').toUtf8());
            }
        }
    }

    // A shell loop appends a line every 2 ms, taking no lock, while the book is saved over and
    // over: every line it wrote is in the file afterwards, once, and every save said so.
    void outsideAppenderDuringSaves()
    {
        QTemporaryDir own;
        // 50000 rows, with the first removed before the saves.
        const QByteArray book = bigBook(50000);
        const QString path = own.filePath("abooks.kvd");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(book) == book.size());
        f.close();
        AddressBook opened(own.path(), {});
        BookLines kept = opened.read().lines;
        kept.remove(0);

        constexpr int loops = 300;
        QProcess loop;
        // The loop appends Loop<i>|a|b|c with echo's LF ending, 300 times 2 ms apart, without
        // taking the book's lock.
        loop.start("sh", {"-c", QString("i=0; while [ $i -lt %1 ]; do echo \"Loop$i|a|b|c\" >> "
                                        "'%2'; i=$((i+1)); sleep 0.002; done")
                                    .arg(loops)
                                    .arg(path)});
        QVERIFY(loop.waitForStarted());
        int saves = 0;
        do {
            const SubscribersSaved saved = opened.save(kept);
            QCOMPARE(saved.status, FileStatus::Ok);
            kept = saved.lines;
            ++saves;
        } while (!loop.waitForFinished(0) && saves < 2000);
        QVERIFY(loop.state() == QProcess::NotRunning || loop.waitForFinished(60000));
        QVERIFY2(saves >= 3, "the saves did not overlap the loop");
        // One last save after the loop ends picks up lines appended after the previous save.
        const SubscribersSaved last = opened.save(kept);
        QCOMPARE(last.status, FileStatus::Ok);

        const QStringList lines = TextFile::read(path).lines;
        for (int i = 0; i < loops; ++i)
            QVERIFY2(lines.count(QString("Loop%1|a|b|c").arg(i)) == 1, qPrintable(QString::number(i)));
        // 50000 − 1 + 300 = 50299 lines.
        QCOMPARE(lines.size(), 49999 + loops);
        // The last save's returned lines match the file line for line in number.
        QCOMPARE(last.lines.size(), lines.size());
        qInfo("%d saves while the loop appended %d lines, all of them kept", saves, loops);
    }

    // The lock's wait is the caller's: it is asked for a pause at a time, and when it gives
    // up (the program is ending) the add stops at once, having done nothing.
    void lockWaitIsTheCallers()
    {
        put("abooks.kvd", "a|b|c|d\r\n");
        QLockFile other(file("abooks.kvd.lock"));
        QVERIFY(other.tryLock());
        QList<std::chrono::milliseconds> pauses;
        // The policy records each pause it is asked for and gives up from its third call on.
        // pauses is shared by both calls, so the add asks for three pauses and the save, already
        // past the limit, stops after one: four pauses in all.
        const auto endingAtTheThird = [&](std::chrono::milliseconds pause) {
            pauses << pause;
            return pauses.size() < 3;
        };
        QCOMPARE(AppendSubscriber(dir.path(), Subscriber{"e", "f", "g", "h"}, {endingAtTheThird}),
                 FileStatus::Cancelled);
        QCOMPARE(saveSubscribers(dir.path(), "a|b|c|d\r\n", BookLines(), {endingAtTheThird}).status,
                 FileStatus::Cancelled);
        // No spinning: each look at the lock is followed by a pause of 50 ms.
        QCOMPARE(pauses, QList<std::chrono::milliseconds>(4, std::chrono::milliseconds(50)));
        // Neither cancelled call changed the file.
        QCOMPARE(get("abooks.kvd"), QByteArray("a|b|c|d\r\n"));
    }

    // A profile removed since it was read is no change to keep: the save writes it anew.
    void removedProfileIsWrittenAnew()
    {
        put("profile.kvd", "1\r\n2\r\n3\r\n4\r\n5\r\n");
        // seen holds the bytes as read; the file is then removed before the save.
        QByteArray seen = ReadProfile(dir.path()).bytes;
        QVERIFY(QFile::remove(file("profile.kvd")));
        QCOMPARE(saveProfile(dir.path(), seen, {"a", "b", "c", "d", "e"}), FileStatus::Ok);
        QCOMPARE(get("profile.kvd"), QByteArray("a\r\nb\r\nc\r\nd\r\ne\r\n"));
        // seen is updated to the bytes just written.
        QCOMPARE(seen, get("profile.kvd"));
    }

    // At the start only this program's own left-overs go: a new file never put in place, a
    // copy of old contents never finished; nothing else, nor another user's.
    void leftoversOfCutShortSaves()
    {
        QTemporaryDir own;
        // Names counted as this program's own: a known file name followed by a dot and six letters
        // or digits, or the backup suffix followed by six more.
        const QStringList ours{"abooks.kvd.Ab12Cd", "profile.kvd.XYZ123",
                               "abooks.kvd.quorvel-backup.a1B2c3"};
        // Kept files: the files themselves, the lock, other suffixes (.bak, seven digits, one with
        // a dash), an unknown file with a matching suffix, and the backup name with no suffix. As
        // root, a matching name owned by uid 4242 is kept too.
        QStringList others{"abooks.kvd", "abooks.kvd.lock", "abooks.kvd.bak",
                           "abooks.kvd.1234567", "abooks.kvd.12-456", "notes.txt.Ab12Cd",
                           "abooks.kvd.quorvel-backup"};
        if (geteuid() == 0)
            others << "profile.kvd.Theirs";
        for (const QString& name : ours + others) {
            QFile f(own.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        if (geteuid() == 0)
            QCOMPARE(::chown(QFile::encodeName(own.filePath("profile.kvd.Theirs")).constData(),
                             4242, 4242), 0);
        // A folder with a matching name is kept as well.
        QVERIFY(QDir(own.path()).mkdir("abooks.kvd.Folder"));
        storage::removeSaveLeftovers(own.path());
        QStringList left = QDir(own.path()).entryList(QDir::Files | QDir::Dirs
                                                      | QDir::NoDotAndDotDot);
        QStringList expected = others + QStringList{"abooks.kvd.Folder"};
        left.sort();
        expected.sort();
        QCOMPARE(left, expected);
    }

    void appendSubscriber()
    {
        QFile::remove(file("abooks.kvd"));
        // Blank and empty fields are written as they are, and the line ends with CR LF.
        const Subscriber s{"Анна", " ", "7 999", ""};
        QCOMPARE(AppendSubscriber(dir.path(), s), FileStatus::Ok);
        QCOMPARE(get("abooks.kvd"), cp1251("Анна| |7 999|\r\n"));
        // An open last line gets CR LF before the first add, and the second add follows directly.
        put("abooks.kvd", "a|b|c|d");
        QCOMPARE(AppendSubscriber(dir.path(), s), FileStatus::Ok);
        QCOMPARE(AppendSubscriber(dir.path(), s), FileStatus::Ok);
        QCOMPARE(get("abooks.kvd"), "a|b|c|d\r\n" + cp1251("Анна| |7 999|\r\nАнна| |7 999|\r\n"));
    }

    void subscribersAppended_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("now");
        QTest::addColumn<QStringList>("appended");   // lines; "!" for a file changed otherwise
        QTest::newRow("unchanged") << QByteArray("a|b|c|d\r\n") << QByteArray("a|b|c|d\r\n")
                                   << QStringList();
        QTest::newRow("two added") << QByteArray("a|b|c|d\r\n")
                                   << QByteArray("a|b|c|d\r\n1|2|3|4\r\n5|6|7|8\r\n")
                                   << QStringList{"1|2|3|4", "5|6|7|8"};
        QTest::newRow("to nothing") << QByteArray() << QByteArray("1|2|3|4\r\n")
                                    << QStringList{"1|2|3|4"};
        // Closing the open line with CR LF is not counted as an appended line.
        QTest::newRow("after an open line") << QByteArray("a|b|c|d")
                                            << QByteArray("a|b|c|d\r\n1|2|3|4\r\n")
                                            << QStringList{"1|2|3|4"};
        // Lengthening the open line is a change to existing text, not an append.
        QTest::newRow("open line lengthened") << QByteArray("a|b|c|d") << QByteArray("a|b|c|dx\r\n")
                                              << QStringList{"!"};
        QTest::newRow("rewritten") << QByteArray("a|b|c|d\r\n") << QByteArray("x|b|c|d\r\n")
                                   << QStringList{"!"};
        QTest::newRow("emptied") << QByteArray("a|b|c|d\r\n") << QByteArray() << QStringList{"!"};
    }
    void subscribersAppended()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, now);
        QFETCH(QStringList, appended);
        // The :: prefix reaches the storage function, which the member slot of the same name would
        // otherwise hide.
        const auto found = ::subscribersAppended(before, now);
        if (appended == QStringList{"!"}) {
            QVERIFY(!found);
            return;
        }
        QVERIFY(found);
        // The returned bytes are split into lines the same way a book is.
        const BookLines added(*found);
        QStringList lines;
        for (qsizetype i = 0; i < added.size(); ++i)
            lines << QString::fromLatin1(added.line(i));
        QCOMPARE(lines, appended);
    }
};

// Runs every case under a QCoreApplication, which the event loops, timers and QProcess used above
// need.
QTEST_GUILESS_MAIN(FilesTest)
#include "tst_files.moc"
