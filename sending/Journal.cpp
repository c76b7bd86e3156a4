#include "sending/Journal.h"

#include "sending/JournalFormat.h"
#include "textfiles/FileSteps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileSteps = textfiles::FileSteps;
namespace Format = sending::JournalFormat;
namespace TextFile = textfiles::TextFile;
using textfiles::FileStatus;
using Recovery = textfiles::TextFile::Recovery;

namespace sending {

namespace {

const QString fileName = QStringLiteral("journal.kvd");

// Every write to a journal and every clean-up take their turns, whichever object or thread
// makes them: a clean-up never replaces a file that a line is on its way into.
QMutex& fileTurn()
{
    static QMutex turn;
    return turn;
}

// The numbers count from 1 at each start, for every journal of the program.
std::atomic<quint64> lastNumber{0};

FileStatus failure(int error)
{
    return error == ENOSPC || error == EFBIG || error == EDQUOT ? FileStatus::TooLarge
                                                                : FileStatus::Unwritable;
}

// The journal open for writing, made if it is missing, only when it is this user's own file:
// no link is followed, and others lose whatever rights they had to it.
FileStatus openOwn(const QString& path, int& fd, bool& made)
{
    const QByteArray name = QFile::encodeName(path);
    made = true;
    fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) {
        made = false;
        fd = ::open(name.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0)
        return errno == ELOOP || errno == EISDIR ? FileStatus::NotAFile : failure(errno);
    struct stat st {};
    FileStatus status = FileStatus::Ok;
    if (::fstat(fd, &st) != 0)
        status = FileStatus::Unwritable;
    else if (!S_ISREG(st.st_mode))
        status = FileStatus::NotAFile;
    else if (st.st_uid != ::geteuid())
        status = FileStatus::NotOwned;
    else if ((st.st_mode & 077) != 0 && ::fchmod(fd, st.st_mode & 0700) != 0)
        status = FileStatus::Unwritable;
    if (status != FileStatus::Ok) {
        ::close(fd);
        fd = -1;
    }
    return status;
}

// Where the file's last whole line ends: what follows was cut short. -1 when it cannot be read.
qint64 endOfWholeLines(int fd, qint64 size)
{
    char piece[4096];
    for (qint64 end = size; end > 0;) {
        const qint64 from = qMax<qint64>(0, end - qint64(sizeof piece));
        const ssize_t got = ::pread(fd, piece, size_t(end - from), from);
        if (got < 0 && errno == EINTR)
            continue;
        if (got != end - from)
            return -1;
        for (qint64 i = got - 1; i >= 0; --i) {
            if (piece[i] == '\n')
                return from + i + 1;
        }
        end = from;
    }
    return 0;
}

// A clean-up that was cut short is put back, and what it left behind goes.
Recovery recover(const QString& path)
{
    const Recovery recovery = TextFile::restoreInterrupted(path);
    TextFile::removeLeftovers(path);
    return recovery;
}

} // namespace

QString journalFilePath(const QString& appDir)
{
    return QDir(appDir).filePath(fileName);
}

Journal::Journal(const QString& appDir, Clock clock)
    : file(journalFilePath(appDir))
    , clock(std::move(clock))
{
}

FileStatus Journal::append(const QByteArray& line, bool sync)
{
    QMutexLocker turn(&fileTurn());
    // Never onto a file that a clean-up cut short left half rewritten.
    if (TextFile::restoreInterrupted(file) == Recovery::Failed)
        return FileStatus::MayBeDamaged;
    int fd = -1;
    bool made = false;
    const FileStatus opened = openOwn(file, fd, made);
    if (opened != FileStatus::Ok)
        return opened;
    const auto close = qScopeGuard([fd] { ::close(fd); });
    struct stat st {};
    const qint64 end = ::fstat(fd, &st) == 0 ? endOfWholeLines(fd, st.st_size) : -1;
    if (end < 0)
        return FileStatus::Unwritable;
    // A last line without its end was cut short and counts for nothing: it goes, so that no
    // line is ever joined to it.
    if (end < st.st_size && !FileSteps::truncate(fd, end))
        return failure(errno);
    // A new file's name is as lasting as its first line.
    sync = sync || made;
    if (FileSteps::write(fd, line, end) && (!sync || FileSteps::sync(fd))
        && (!made || FileSteps::syncFolder(QFileInfo(file).absolutePath()))) {
        unsynced = !sync;
        return FileStatus::Ok;
    }
    const int error = errno;
    // The file ends with its last whole line again.
    if (!FileSteps::truncate(fd, end))
        return FileStatus::Damaged;
    return failure(error);
}

FileStatus Journal::appendFor(quint64 number, char mark, const QList<QByteArray>& fields, bool sync)
{
    return append(Format::line(mark, number, QList<QByteArray>{Format::time(clock())} + fields),
                  sync);
}

FileStatus Journal::goingOut(const Outgoing& message, quint64& number)
{
    number = ++lastNumber;
    QList<QByteArray> fields{Format::field(message.phone), Format::field(message.name),
                             Format::field(message.message), Format::field(message.signature)};
    if (message.group) {
        fields << Format::time(message.group->start) << QByteArray::number(message.group->size)
               << QByteArray::number(message.group->member + 1);
    }
    // Under way from before its line can be read, so that it never shows as unknown.
    {
        QMutexLocker lock(&state);
        open.insert(number);
    }
    const FileStatus status = appendFor(number, Format::goesOut, fields, true);
    if (status != FileStatus::Ok) {
        QMutexLocker lock(&state);
        open.remove(number);
    }
    return status;
}

FileStatus Journal::goingOutAgain(quint64 number)
{
    return appendFor(number, Format::goesOut, {}, true);
}

FileStatus Journal::waiting(quint64 number, int seconds)
{
    return appendFor(number, Format::waiting, {QByteArray::number(seconds)}, false);
}

FileStatus Journal::ended(quint64 number, Ending ending, const QString& why)
{
    const char mark = ending == Ending::Sent      ? Format::sent
                      : ending == Ending::NotSent ? Format::notSent
                                                  : Format::unknown;
    const FileStatus status = appendFor(
        number, mark, ending == Ending::Sent ? QList<QByteArray>{} : QList{Format::field(why)},
        false);
    // Whether its line got there or not, this program is done with it.
    QMutexLocker lock(&state);
    open.remove(number);
    return status;
}

FileStatus Journal::flush()
{
    QMutexLocker turn(&fileTurn());
    if (!unsynced)
        return FileStatus::Ok;
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return FileStatus::Unwritable;
    const bool synced = FileSteps::sync(fd);
    const int error = errno;
    ::close(fd);
    if (!synced)
        return failure(error);
    unsynced = false;
    return FileStatus::Ok;
}

QSet<quint64> Journal::underWay() const
{
    QMutexLocker lock(&state);
    return open;
}

JournalRead Journal::read(const TextFile::ReadProgress& progress) const
{
    JournalRead read;
    {
        QMutexLocker turn(&fileTurn());
        read.recovery = recover(file);
    }
    struct stat st {};
    if (::lstat(QFile::encodeName(file).constData(), &st) != 0) {
        read.status = errno == ENOENT ? FileStatus::Missing : FileStatus::Unreadable;
        return read;
    }
    if (!S_ISREG(st.st_mode)) {
        read.status = FileStatus::NotAFile;
        return read;
    }
    read.fileId = st.st_ino;
    textfiles::FileBytes bytes = TextFile::readBytes(file, progress);
    read.status = bytes.status;
    read.bytes = std::move(bytes.bytes);
    return read;
}

JournalRead Journal::readAfter(qint64 from, quint64 fileId) const
{
    JournalRead read;
    read.fileId = fileId;
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        read.status = errno == ENOENT ? FileStatus::Changed : FileStatus::Unreadable;
        return read;
    }
    const auto close = qScopeGuard([fd] { ::close(fd); });
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_ino != fileId || st.st_size < from) {
        read.status = FileStatus::Changed;
        return read;
    }
    read.bytes.resize(st.st_size - from);
    for (qint64 done = 0; done < read.bytes.size();) {
        const ssize_t got = ::pread(fd, read.bytes.data() + done, size_t(read.bytes.size() - done),
                                    from + done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            read.bytes.truncate(done);
            break;
        }
        done += got;
    }
    return read;
}

FileStatus Journal::removeBefore(const QDateTime& before, qsizetype* removed)
{
    if (removed)
        *removed = 0;
    QMutexLocker turn(&fileTurn());
    if (recover(file) == Recovery::Failed)
        return FileStatus::MayBeDamaged;
    if (!QFileInfo::exists(file))
        return FileStatus::Ok;
    // Checked as for a write, and made private if it was not.
    int fd = -1;
    bool made = false;
    const FileStatus opened = openOwn(file, fd, made);
    if (opened != FileStatus::Ok)
        return opened;
    ::close(fd);
    const textfiles::FileBytes old = TextFile::readBytes(file);
    if (old.status != FileStatus::Ok)
        return old.status;

    // Each line belongs to the last message line with its number before it; a line of no
    // message stays. A message under way stays whenever it went out.
    const qint64 cutoff = before.toSecsSinceEpoch();
    const QSet<quint64> sending = underWay();
    QList<bool> kept;
    QHash<quint64, qsizetype> latest;
    TextFile::Replacement replacement;
    replacement.bytes.reserve(old.bytes.size());
    const qsizetype whole = old.bytes.lastIndexOf('\n') + 1;
    TextFile::forEachLine(QByteArrayView(old.bytes).first(whole), [&](qsizetype start,
                                                                      qsizetype length) {
        const QByteArrayView text = QByteArrayView(old.bytes).sliced(start, length);
        qsizetype message = -1;
        if (const auto line = Format::parse(text)) {
            if (Format::carriesMessage(*line)) {
                message = kept.size();
                const auto when = Format::epochSeconds(line->rest.first(Format::timeLength));
                kept.append(!when || *when >= cutoff || sending.contains(line->number));
                latest.insert(line->number, message);
            } else {
                message = latest.value(line->number, -1);
            }
        }
        if (message < 0 || kept.at(message)) {
            replacement.bytes.append(text);
            replacement.bytes.append("\r\n");
        }
    });
    const qsizetype gone = kept.count(false);
    if (gone == 0)
        return FileStatus::Ok;
    const FileStatus status = TextFile::replace(file, replacement);
    if (status == FileStatus::Ok && removed)
        *removed = gone;
    return status;
}

} // namespace sending
