/*
 * Keeps a group mailing in one file. The file holds a fixed first line, the signature, the
 * message, the member count and the members' lines as the book holds them, then one event line per
 * change, "mark number [reason]", with members counted from 1. groupFileBytes writes the whole
 * file from a Group, and parseGroup replays it, so the last event of a member decides its state;
 * readGroup reads it in pieces and refuses a bad head early. GroupJournal writes the whole file in
 * begin, then gathers notes and appends them, moving `written` on only after they are synced.
 */
#include "storage/GroupFile.h"

#include "textfiles/Ansi.h"
#include "textfiles/FileSteps.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <numeric>
#include <sys/stat.h>
#include <unistd.h>

namespace Ansi = textfiles::Ansi;
namespace FileSteps = textfiles::FileSteps;
namespace TextFile = textfiles::TextFile;
using textfiles::FileStatus;

namespace storage {

namespace {

const QString fileName = QStringLiteral("group.kvd");
const QString firstLine = QStringLiteral("Рассылка Quorvel");

// A text on one line: a backslash doubled, CR and LF as \r and \n.
QByteArray escaped(const QByteArray& bytes)
{
    QByteArray out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// A backslash followed by r or n gives CR or LF, followed by any other byte gives that byte (so a
// doubled one gives one), and a backslash at the very end is kept.
QByteArray unescaped(QByteArrayView bytes)
{
    QByteArray out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c != '\\' || i + 1 == bytes.size()) {
            out += c;
            continue;
        }
        const char next = bytes[++i];
        out += next == 'r' ? '\r' : next == 'n' ? '\n' : next;
    }
    return out;
}

// The text's bytes, a character that Windows-1251 lacks as "?": for the reasons, which
// come partly from the transfer library.
QByteArray bytesOf(const QString& text)
{
    if (const auto bytes = Ansi::encode(text))
        return *bytes;
    QByteArray out;
    for (const QChar c : text)
        out += Ansi::encode(QString(c)).value_or(QByteArray("?"));
    return out;
}

QByteArray event(char kind, qsizetype member, const QString& reason = {})
{
    // Members count from 1 in the file: event('-', 0, "busy") gives "- 1 busy" and CR LF.
    QByteArray line = kind + QByteArray(" ") + QByteArray::number(member + 1);
    if (!reason.isEmpty())
        line += ' ' + escaped(bytesOf(reason));
    return line + "\r\n";
}

// Whether `bytes` holds a line end at `at`.
bool lineEndAt(QByteArrayView bytes, qsizetype at)
{
    return at < bytes.size() && (bytes[at] == '\r' || bytes[at] == '\n');
}

// Where the line that starts at `from` ends, and where the next one starts; -1 for both
// when its end is not in `bytes`. Line ends as TextFile::forEachLine takes them.
std::pair<qsizetype, qsizetype> lineFrom(QByteArrayView bytes, qsizetype from)
{
    for (qsizetype i = from; i < bytes.size(); ++i) {
        if (bytes[i] == '\n')
            return {i, i + 1};
        // CR LF is one line end, and a lone CR or LF is another: in "ab\r\ncd" the line from 0
        // ends at 2 and the next starts at 4.
        if (bytes[i] == '\r')
            return {i, i + 1 < bytes.size() && bytes[i + 1] == '\n' ? i + 2 : i + 1};
    }
    return {-1, -1};
}

// The group file's head: its first line, the signature, the message and how many members
// follow, from the first bytes of a file of `fileSize` bytes. A fault is given only once
// those bytes decide it.
struct Head {
    GroupFault fault = GroupFault::None;
    qsizetype signature = 0;
    qsizetype message = 0;
    qsizetype end = 0;       // where the first member's line starts
    qint64 members = 0;
};

Head headOf(QByteArrayView bytes, qint64 fileSize)
{
    Head head;
    static const QByteArray first = *Ansi::encode(firstLine);
    const bool whole = bytes.size() == fileSize;
    // The first line is known from its first bytes: anything else is a damaged head.
    const qsizetype compared = qMin(bytes.size(), first.size());
    // Only the bytes at hand are compared, so a short first piece is judged later; past the first
    // line a line end must follow it at once, and a whole file no longer than it is no group.
    if (bytes.first(compared) != QByteArrayView(first).first(compared)
        || (bytes.size() > first.size() && !lineEndAt(bytes, first.size()))
        || (bytes.size() <= first.size() && whole)) {
        head.fault = GroupFault::NotAGroup;
        return head;
    }
    // A first line that is not yet seen whole decides nothing: no fault and no members.
    if (bytes.size() <= first.size())
        return head;
    qsizetype next = lineFrom(bytes, 0).second;
    qsizetype lineEnds[3] = {};
    qsizetype starts[3] = {};
    for (int i = 0; i < 3; ++i) {
        starts[i] = next;
        std::tie(lineEnds[i], next) = lineFrom(bytes, next);
        if (next < 0) {
            // A missing line end is Short only when the whole file is here; a mere piece of it may
            // still hold that end later on.
            if (whole)
                head.fault = GroupFault::Short;
            return head;
        }
    }
    head.signature = starts[0];
    head.message = starts[1];
    head.end = next;
    bool counted = false;
    head.members = bytes.sliced(starts[2], lineEnds[2] - starts[2]).toLongLong(&counted);
    // A count that is no number or is negative is BadCount, and zero is Empty; with the members
    // starting at 100 in a 150-byte file, a count of 60 is Short.
    if (!counted || head.members < 0)
        head.fault = GroupFault::BadCount;
    else if (head.members == 0)
        head.fault = GroupFault::Empty;
    // Each member takes a line, a line end at least: a count that the file cannot hold is
    // refused before anything else is read.
    else if (head.members > fileSize - head.end)
        head.fault = GroupFault::Short;
    return head;
}

QByteArrayView lineText(QByteArrayView bytes, qsizetype from)
{
    return bytes.sliced(from, lineFrom(bytes, from).first - from);
}


// The reason of a failed write, errno after it.
FileStatus writeFailure()
{
    // A full disk, a file over its size limit or a spent quota is TooLarge; errno is read here, so
    // this must come straight after the failing call.
    return errno == ENOSPC || errno == EFBIG || errno == EDQUOT ? FileStatus::TooLarge
                                                                : FileStatus::Unwritable;
}

} // namespace

bool Group::unfinished() const
{
    return std::any_of(states.begin(), states.end(), [](MemberState s) {
        return s == MemberState::Waiting || s == MemberState::Unknown;
    });
}

QString groupFilePath(const QString& appDir)
{
    return appDir + QDir::separator() + fileName;
}

bool groupFileExists(const QString& appDir)
{
    return QFileInfo::exists(groupFilePath(appDir));
}

QByteArray groupFileBytes(const Group& group)
{
    QByteArray bytes = *Ansi::encode(firstLine) + "\r\n";
    bytes += escaped(bytesOf(group.signature)) + "\r\n";
    bytes += escaped(bytesOf(group.message)) + "\r\n";
    bytes += QByteArray::number(group.size()) + "\r\n";
    for (qsizetype i = 0; i < group.size(); ++i)
        bytes += group.lines.line(i).toByteArray() + "\r\n";
    for (qsizetype i = 0; i < group.size(); ++i) {
        // Waiting writes no event, since it is every member's state before any; Unknown is written
        // as ">" so that reading it back gives Unknown again.
        switch (group.states.at(i)) {
        case MemberState::Waiting:
            break;
        case MemberState::Sent:
            bytes += event('+', i);
            break;
        case MemberState::NotSent:
            bytes += event('-', i, group.reasons.value(i));
            break;
        case MemberState::Unknown:
            bytes += event('>', i);
            break;
        }
    }
    return bytes;
}

GroupRead parseGroup(const QByteArray& bytes)
{
    GroupRead read;
    const Head head = headOf(bytes, bytes.size());
    if (head.fault != GroupFault::None) {
        read.fault = head.fault;
        return read;
    }
    // Every line, the head's too, where the file holds it; a last line without its line end
    // was cut short by whatever stopped the program, and counts for nothing.
    const BookLines all(bytes);
    // A last line without its line end is not counted: 4 head lines, 2 members and 3 event lines
    // of which the last is cut give 9 lines, of which 8 count.
    const qsizetype lines = all.size() - (TextFile::endsWithLineEnd(bytes) ? 0 : 1);
    constexpr qsizetype headLines = 4;
    // The members' lines must all be there, whole, right after the head.
    if (head.members > lines - headLines) {
        read.fault = GroupFault::Short;
        return read;
    }
    const qsizetype members = head.members;
    Group& group = read.group;
    group.signature = Ansi::decode(unescaped(lineText(bytes, head.signature)));
    group.message = Ansi::decode(unescaped(lineText(bytes, head.message)));
    QList<qsizetype> rows(members);
    std::iota(rows.begin(), rows.end(), headLines);
    group.lines = all.only(rows);
    group.states.fill(MemberState::Waiting, members);
    for (qsizetype i = headLines + members; i < lines; ++i) {
        const QByteArrayView line = all.line(i);
        if (line.size() < 3 || line[1] != ' ')
            continue;
        const qsizetype space = line.indexOf(' ', 2);
        bool ok = false;
        // The number runs to the next blank or to the line's end and is made 0-based; one outside
        // the group is skipped.
        const qsizetype member = line.sliced(2, (space < 0 ? line.size() : space) - 2).toLongLong(&ok) - 1;
        if (!ok || member < 0 || member >= members)
            continue;
        // Events are replayed in file order, so a later one wins: "> 2" then "+ 2" leaves member 1
        // Sent.
        switch (line[0]) {
        case '>':
            group.states[member] = MemberState::Unknown;
            break;
        case '+':
            group.states[member] = MemberState::Sent;
            break;
        case '.':
            group.states[member] = MemberState::Waiting;
            break;
        case '-':
            group.states[member] = MemberState::NotSent;
            // A NotSent keeps its reason and skips the removal below; every other known mark
            // clears any older reason, and an unknown mark changes nothing.
            group.reasons[member] = space < 0 ? QString() : Ansi::decode(unescaped(line.sliced(space + 1)));
            continue;
        default:
            continue;
        }
        group.reasons.remove(member);
    }
    return read;
}

GroupRead readGroup(const QString& appDir, const std::function<bool()>& goOn)
{
    const QString path = groupFilePath(appDir);
    GroupRead read;
    const QFileInfo info(path);
    if (!info.exists()) {
        read.status = FileStatus::Missing;
        return read;
    }
    QFile file(path);
    if (!info.isFile()) {
        read.status = FileStatus::NotAFile;
        return read;
    }
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        read.status = FileStatus::Unreadable;
        return read;
    }
    // The file is read in 1 MiB pieces, so that goOn can stop a big read between them.
    constexpr qint64 piece = 1 << 20;
    const qint64 size = file.size();
    QByteArray bytes(size, Qt::Uninitialized);
    qint64 done = 0;
    for (;;) {
        // A full buffer grows by a piece, so that a read meeting the end returns 0 and bytes added
        // to the file meanwhile are still taken.
        if (done == bytes.size())
            bytes.resize(done + piece);
        const qint64 got = file.read(bytes.data() + done, qMin(piece, bytes.size() - done));
        if (got < 0) {
            read.status = FileStatus::Unreadable;
            return read;
        }
        if (got == 0)
            break;
        const bool first = done == 0;
        done += got;
        if (first) {
            // The head is judged from the first piece alone, so a damaged head or a count the file
            // cannot hold is refused before the rest is read; an empty file reads nothing and is
            // NotAGroup in parseGroup.
            const Head head = headOf(QByteArrayView(bytes).first(done), qMax(size, done));
            if (head.fault != GroupFault::None) {
                read.fault = head.fault;
                return read;
            }
        }
        if (goOn && !goOn()) {
            read.status = FileStatus::Cancelled;
            return read;
        }
    }
    bytes.truncate(done);
    return parseGroup(bytes);
}

SetAside setGroupFileAside(const QString& appDir)
{
    const QString path = groupFilePath(appDir);
    struct stat info {};
    // lstat looks at the name itself, so a symbolic link is moved aside rather than the file it
    // points to.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return {errno == ENOENT ? FileStatus::Missing : FileStatus::Unreadable, {}};
    // A folder in its place is the user's: it stays, and no group file can be written.
    if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode))
        return {FileStatus::NotAFile, {}};
    // The name uses local time to the second; when the rename fails with EEXIST, -2 up to -99 are
    // tried, and any other error ends the tries.
    const QString stem = path + QStringLiteral(".unreadable-")
                         + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int n = 1; n < 100; ++n) {
        const QString aside = n == 1 ? stem : stem + QStringLiteral("-%1").arg(n);
        if (FileSteps::renameNoReplace(path, aside)) {
            FileSteps::syncFolder(QFileInfo(path).absolutePath());
            return {FileStatus::Ok, aside};
        }
        if (errno != EEXIST)
            break;
    }
    return {FileStatus::Unwritable, {}};
}

FileStatus GroupJournal::begin(const Group& group)
{
    const auto signature = Ansi::encode(group.signature);
    const auto message = Ansi::encode(group.message);
    // Unlike groupFileBytes, which writes "?" for a lacking character, begin refuses a signature
    // or a message that the code page cannot hold whole.
    if (!signature || !message)
        return FileStatus::Unencodable;
    // Notes gathered for an earlier file never reach the new one.
    notes.clear();
    noted.clear();
    const FileStatus status = TextFile::writeBytes(path, groupFileBytes(group));
    if (status == FileStatus::Ok) {
        written = group.states;
        FileSteps::syncFolder(QFileInfo(path).absolutePath());
    }
    return status;
}

void GroupJournal::note(char kind, qsizetype member, MemberState state, const QString& reason)
{
    notes += event(kind, member, reason);
    noted.append({member, state});
}

void GroupJournal::noteSent(qsizetype member)
{
    note('+', member, MemberState::Sent);
}

void GroupJournal::noteNotSent(qsizetype member, const QString& reason)
{
    note('-', member, MemberState::NotSent, reason);
}

void GroupJournal::noteWaiting(qsizetype member)
{
    note('.', member, MemberState::Waiting);
}

FileStatus GroupJournal::goingOut(qsizetype member)
{
    // Appended at once, together with every note gathered before it, so the file holds it when
    // this returns Ok.
    note('>', member, MemberState::Unknown);
    return append();
}

FileStatus GroupJournal::flush()
{
    return notes.isEmpty() ? FileStatus::Ok : append();
}

FileStatus GroupJournal::remove()
{
    notes.clear();
    noted.clear();
    if (!QFileInfo::exists(path))
        return FileStatus::Ok;
    if (!FileSteps::remove(path))
        return writeFailure();
    FileSteps::syncFolder(QFileInfo(path).absolutePath());
    return FileStatus::Ok;
}

FileStatus GroupJournal::append()
{
    // The notes are taken out before the write, so each is tried once, whatever the outcome.
    const QByteArray bytes = std::exchange(notes, {});
    const QList<Note> changes = std::exchange(noted, {});
    // Never made here: a file without its head would be no group.
    const int file = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
    if (file < 0)
        return FileStatus::Unwritable;
    // The size the file had before the write is what a failed append is cut back to.
    struct stat before {};
    if (::fstat(file, &before) != 0) {
        ::close(file);
        return FileStatus::Unwritable;
    }
    if (!FileSteps::write(file, bytes, before.st_size) || !FileSteps::sync(file)) {
        // The status is read from errno before truncate and close can change it.
        const FileStatus status = writeFailure();
        // What part of it got in goes: the file ends with its last whole change.
        if (FileSteps::truncate(file, before.st_size))
            FileSteps::sync(file);
        ::close(file);
        return status;
    }
    ::close(file);
    // Only a synced append moves `written` on, so it follows what the file holds.
    for (const Note& n : changes)
        written[n.member] = n.state;
    return FileStatus::Ok;
}

} // namespace storage
