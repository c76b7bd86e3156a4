#include "storage/AddressBookFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSysInfo>
#include <QThread>

#include <cerrno>
#include <csignal>

namespace TextFile = textfiles::TextFile;
using textfiles::FileBytes;
using textfiles::FileStatus;
using Recovery = textfiles::TextFile::Recovery;

namespace storage {

namespace {

// Saving and adding exclude each other, across programs too, through a lock file beside the
// book: an add never lands in a file that a save is about to replace.
constexpr int lockRetryMs = 50;

// Why the lock could not be had within the wait.
FileStatus lockRefusal(const QLockFile& lock, const QString& lockPath)
{
    if (!QFileInfo(lockPath).isFile())
        return FileStatus::LockNotAFile;
    qint64 pid = 0;
    QString host;
    QString program;
    // A lock whose program has ended would have been taken over, had this user been able to
    // remove it.
    if (lock.getLockInfo(&pid, &host, &program) && host == QSysInfo::machineHostName()
        && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        return FileStatus::StaleLock;
    return FileStatus::Locked;
}

template <typename Work>
FileStatus underBookLock(const QString& appDir, const LockWait& wait, Work work)
{
    const QString lockPath = addressBookFilePath(appDir) + QStringLiteral(".lock");
    QLockFile lock(lockPath);
    // Taken over only when its program has ended: a live one may be saving a big book.
    lock.setStaleLockTime(0);
    QElapsedTimer waited;
    waited.start();
    while (!lock.tryLock(0)) {
        if (lock.error() == QLockFile::PermissionError) {
            // A folder that takes no new file: no lock file, and no save can replace the book
            // there either, so there is nothing to exclude.
            if (!QFileInfo(QFileInfo(lockPath).absolutePath()).isWritable())
                return work();
            return FileStatus::Unwritable;
        }
        if (lock.error() != QLockFile::LockFailedError)
            return FileStatus::Unwritable;
        if (std::chrono::milliseconds(waited.elapsed()) >= wait.limit)
            return lockRefusal(lock, lockPath);
        if (!wait.pause(std::chrono::milliseconds(lockRetryMs)))
            return FileStatus::Cancelled;
    }
    return work();
}

} // namespace

bool sleepFor(std::chrono::milliseconds duration)
{
    QThread::msleep(duration.count());
    return true;
}

QString addressBookFilePath(const QString& appDir)
{
    return QDir(appDir).filePath(QStringLiteral("abooks.kvd"));
}

SubscribersRead ReadSubscribers(const QString& appDir, const TextFile::ReadProgress& progress)
{
    FileBytes file = TextFile::readBytes(addressBookFilePath(appDir), progress);
    return {file.status, BookLines(file.bytes), std::move(file.bytes)};
}

std::optional<QByteArray> subscribersAppended(const QByteArray& before, const QByteArray& now)
{
    if (!now.startsWith(before))
        return std::nullopt;
    return TextFile::appendedLines(!before.isEmpty() && !TextFile::endsWithLineEnd(before),
                                   now.mid(before.size()));
}

FileStatus AppendSubscriber(const QString& appDir, const Subscriber& subscriber,
                            const LockWait& wait)
{
    return underBookLock(appDir, wait, [&] {
        // Not onto a book that a save cut short left half rewritten.
        const QString path = addressBookFilePath(appDir);
        if (TextFile::restoreInterrupted(path) == Recovery::Failed)
            return FileStatus::MayBeDamaged;
        return TextFile::append(path, subscriber.toLine());
    });
}

Recovery recoverAddressBook(const QString& appDir, const LockWait& wait)
{
    Recovery recovery = Recovery::None;
    // Under the lock: a save that is going on in another program keeps its copy.
    underBookLock(appDir, wait, [&] {
        recovery = TextFile::restoreInterrupted(addressBookFilePath(appDir));
        return FileStatus::Ok;
    });
    return recovery;
}

FileStatus WriteSubscribers(const QString& appDir, const BookLines& lines)
{
    // The lines' own bytes: a line goes back to the file exactly as it was read.
    return TextFile::writeBytes(addressBookFilePath(appDir), lines.joined());
}

SubscribersSaved saveSubscribers(const QString& appDir, const QByteArray& seen,
                                 const BookLines& lines, const LockWait& wait,
                                 const TextFile::ReadProgress& progress)
{
    const QString path = addressBookFilePath(appDir);
    SubscribersSaved result;
    result.status = underBookLock(appDir, wait, [&] {
        // This program's own write that was cut short is no change by another: the file goes
        // back to what it was before it.
        if (TextFile::restoreInterrupted(path) == Recovery::Failed)
            return FileStatus::MayBeDamaged;
        // Four passes over the book, each reported as a quarter of the way.
        const auto pass = [&progress](int n) {
            return [&progress, n](qint64 done, qint64 total) {
                if (progress)
                    progress(n * total + done, 4 * total);
            };
        };
        FileBytes now = TextFile::readBytes(path, pass(0));
        // A book removed meanwhile is written anew: the window holds it whole.
        if (now.status != FileStatus::Ok && now.status != FileStatus::Missing)
            return now.status;
        const auto appended = now.status == FileStatus::Missing
                                  ? std::optional<QByteArray>(QByteArray())
                                  : subscribersAppended(seen, now.bytes);
        if (!appended)
            return FileStatus::Changed;
        TextFile::Replacement replacement;
        replacement.keepAppendedAfter = now.bytes.size();
        now.bytes.clear();   // a big book is not held three times over while it is written
        replacement.bytes = lines.joined(pass(1)) + BookLines(*appended).joined();
        replacement.progress = pass(2);
        const FileStatus written = TextFile::replace(path, replacement);
        if (written == FileStatus::Ok) {
            result.bytes = std::move(replacement.bytes);
            result.lines = BookLines(result.bytes, pass(3));
            result.appended = result.lines.size() - lines.size();
        }
        return written;
    });
    return result;
}

SubscribersRead AddressBook::read(const textfiles::TextFile::ReadProgress& progress)
{
    const Recovery recovery = recoverAddressBook(appDir, wait);
    SubscribersRead result = ReadSubscribers(appDir, progress);
    result.recovery = recovery;
    seen = result.bytes;
    return result;
}

SubscribersSaved AddressBook::save(const BookLines& lines,
                                   const textfiles::TextFile::ReadProgress& progress)
{
    SubscribersSaved result = saveSubscribers(appDir, seen, lines, wait, progress);
    if (result.status == FileStatus::Ok)
        seen = result.bytes;
    return result;
}

FileStatus CreateAddressBook(const QString& appDir)
{
    // Only where there is still no book: one that an add created meanwhile stays.
    QFile file(addressBookFilePath(appDir));
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return FileStatus::Ok;
    const QFileInfo there(file.fileName());
    if (there.isFile())
        return FileStatus::Ok;
    return there.exists() ? FileStatus::NotAFile : FileStatus::Unwritable;
}

} // namespace storage
