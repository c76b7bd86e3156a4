#include "storage/GroupFile.h"

#include "textfiles/Ansi.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Ansi = textfiles::Ansi;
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
    QByteArray line = kind + QByteArray(" ") + QByteArray::number(member + 1);
    if (!reason.isEmpty())
        line += ' ' + escaped(bytesOf(reason));
    return line + "\r\n";
}

// Makes a file's new name in its folder as lasting as its contents.
void syncFolder(const QString& path)
{
    const int folder = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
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

QByteArray groupFileBytes(const Group& group)
{
    QByteArray bytes = *Ansi::encode(firstLine) + "\r\n";
    bytes += escaped(bytesOf(group.signature)) + "\r\n";
    bytes += escaped(bytesOf(group.message)) + "\r\n";
    bytes += QByteArray::number(group.size()) + "\r\n";
    for (qsizetype i = 0; i < group.size(); ++i)
        bytes += group.lines.line(i).toByteArray() + "\r\n";
    for (qsizetype i = 0; i < group.size(); ++i) {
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
    struct Line {
        qsizetype start;
        qsizetype length;
    };
    QList<Line> lines;
    TextFile::forEachLine(bytes, [&](qsizetype start, qsizetype length) {
        lines.append({start, length});
    });
    // A last line without its line end was cut short by whatever stopped the program.
    if (!lines.isEmpty() && !TextFile::endsWithLineEnd(bytes))
        lines.removeLast();
    const auto text = [&](qsizetype i) { return QByteArrayView(bytes).sliced(lines[i].start, lines[i].length); };

    GroupRead read;
    bool counted = false;
    const qsizetype members = lines.size() >= 4 ? text(3).toLongLong(&counted) : 0;
    if (lines.size() < 4 || Ansi::decode(text(0)) != firstLine || !counted || members < 0
        || lines.size() < 4 + members) {
        read.status = FileStatus::Short;
        return read;
    }
    Group& group = read.group;
    group.signature = Ansi::decode(unescaped(text(1)));
    group.message = Ansi::decode(unescaped(text(2)));
    if (members > 0) {
        const qsizetype from = lines[4].start;
        const Line& last = lines[4 + members - 1];
        group.lines = BookLines(bytes.mid(from, last.start + last.length - from));
    }
    // The member lines are split as they were joined, unless one held a lone CR.
    if (group.lines.size() != members) {
        read.status = FileStatus::Short;
        return read;
    }
    group.states.fill(MemberState::Waiting, members);
    for (qsizetype i = 4 + members; i < lines.size(); ++i) {
        const QByteArrayView line = text(i);
        if (line.size() < 3 || line[1] != ' ')
            continue;
        const qsizetype space = line.indexOf(' ', 2);
        bool ok = false;
        const qsizetype member = line.sliced(2, (space < 0 ? line.size() : space) - 2).toLongLong(&ok) - 1;
        if (!ok || member < 0 || member >= members)
            continue;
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
            group.reasons[member] = space < 0 ? QString() : Ansi::decode(unescaped(line.sliced(space + 1)));
            continue;
        default:
            continue;
        }
        group.reasons.remove(member);
    }
    return read;
}

GroupRead readGroup(const QString& appDir)
{
    const textfiles::FileBytes file = TextFile::readBytes(groupFilePath(appDir));
    if (file.status != FileStatus::Ok)
        return {file.status, {}};
    return parseGroup(file.bytes);
}

FileStatus GroupJournal::begin(const Group& group)
{
    const auto signature = Ansi::encode(group.signature);
    const auto message = Ansi::encode(group.message);
    if (!signature || !message)
        return FileStatus::Unencodable;
    notes.clear();
    const FileStatus status = TextFile::writeBytes(path, groupFileBytes(group));
    if (status == FileStatus::Ok)
        syncFolder(path);
    return status;
}

void GroupJournal::noteSent(qsizetype member)
{
    notes += event('+', member);
}

void GroupJournal::noteNotSent(qsizetype member, const QString& reason)
{
    notes += event('-', member, reason);
}

void GroupJournal::noteWaiting(qsizetype member)
{
    notes += event('.', member);
}

FileStatus GroupJournal::goingOut(qsizetype member)
{
    return append(notes + event('>', member));
}

FileStatus GroupJournal::flush()
{
    return notes.isEmpty() ? FileStatus::Ok : append(notes);
}

FileStatus GroupJournal::remove()
{
    notes.clear();
    if (!QFile::exists(path))
        return FileStatus::Ok;
    if (!QFile::remove(path))
        return FileStatus::Unwritable;
    syncFolder(path);
    return FileStatus::Ok;
}

FileStatus GroupJournal::append(const QByteArray& bytes)
{
    // Never made here: a file without its head would be no group.
    const int file = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (file < 0)
        return FileStatus::Unwritable;
    struct stat before {};
    ::fstat(file, &before);
    qsizetype done = 0;
    int error = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(file, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        done += n;
    }
    if (!error && ::fdatasync(file) != 0)
        error = errno;
    if (error) {
        // What part of it got in goes: the file ends with its last whole change.
        if (::ftruncate(file, before.st_size) == 0)
            ::fdatasync(file);
        ::close(file);
        return error == ENOSPC || error == EFBIG || error == EDQUOT ? FileStatus::TooLarge
                                                                     : FileStatus::Unwritable;
    }
    ::close(file);
    notes.clear();
    return FileStatus::Ok;
}

} // namespace storage
