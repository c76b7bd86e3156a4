/*
 * Runs each system call that changes a data file only after asking an optional observer, so that a
 * test can fail any single step. The observer is a function-local static that setObserver
 * replaces. When the observer refuses a step, allowed sets errno to ENOSPC, so callers that look
 * at errno see a full disk. write and copy retry on EINTR, and write counts every piece it writes
 * as a separate Write step. Opening, reading, closing and the link fallback are never asked about.
 */
#include "textfiles/FileSteps.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace textfiles {

namespace FileSteps {

namespace {

// Sets the size of each pwrite and of the copy buffer: a 2.5 MiB write takes three pwrites, each a
// Write step.
constexpr qint64 piece = 1 << 20;

Observer& observer()
{
    static Observer current;
    return current;
}

bool allowed(Step step)
{
    // An empty std::function converts to false, so with no observer set, every step is allowed.
    if (observer() && !observer()(step)) {
        errno = ENOSPC;
        return false;
    }
    return true;
}

} // namespace

void setObserver(Observer o)
{
    observer() = std::move(o);
}

bool write(int fd, QByteArrayView bytes, qint64 offset, const Progress& progress)
{
    // A short pwrite moves on from where it stopped, and progress reports each piece: 2.5 MiB
    // gives 1, 2, then 2.5 MiB out of 2.5 MiB. A return of zero counts as failure, so the loop
    // cannot spin forever.
    for (qint64 done = 0; done < bytes.size();) {
        if (!allowed(Step::Write))
            return false;
        const ssize_t got = ::pwrite(fd, bytes.data() + done,
                                     size_t(qMin(piece, bytes.size() - done)), offset + done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += got;
        if (progress)
            progress(done, bytes.size());
    }
    return true;
}

bool copy(int from, int to, qint64 size)
{
    // A size of zero gives an empty buffer and skips the loop, so the copy succeeds.
    QByteArray buffer(qMin(piece, size), Qt::Uninitialized);
    for (qint64 done = 0; done < size;) {
        const ssize_t got = ::pread(from, buffer.data(), size_t(qMin(piece, size - done)), done);
        if (got < 0 && errno == EINTR)
            continue;
        // A source shorter than size makes pread return zero, which fails the copy. Each piece
        // lands at the same offset in the target as in the source.
        if (got <= 0 || !write(to, QByteArrayView(buffer.constData(), got), done))
            return false;
        done += got;
    }
    return true;
}

bool sync(int fd)
{
    return allowed(Step::Sync) && ::fsync(fd) == 0;
}

bool syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return true;   // a folder this user may not read: nothing more can be done for it
    const bool synced = sync(fd);
    ::close(fd);
    return synced;
}

bool truncate(int fd, qint64 size)
{
    return allowed(Step::Truncate) && ::ftruncate(fd, off_t(size)) == 0;
}

bool rename(const QString& from, const QString& to)
{
    return allowed(Step::Rename)
           && ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData())
                  == 0;
}

bool renameNoReplace(const QString& from, const QString& to)
{
    if (!allowed(Step::Rename))
        return false;
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    // EEXIST, or any other errno except EINVAL, returns false and leaves both names as they were.
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // A file system that cannot say "not over another": a second name, then the first goes.
    return errno == EINVAL && ::link(source.constData(), target.constData()) == 0
           && ::unlink(source.constData()) == 0;
}

bool remove(const QString& path)
{
    return allowed(Step::Remove) && ::unlink(QFile::encodeName(path).constData()) == 0;
}

} // namespace FileSteps

} // namespace textfiles
