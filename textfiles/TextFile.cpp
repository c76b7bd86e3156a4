#include "textfiles/TextFile.h"

#include "textfiles/Ansi.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStorageInfo>

#include <sys/resource.h>
#include <unistd.h>

namespace textfiles {

namespace TextFile {

namespace {

const QByteArray crlf("\r\n");

bool takenByNonFile(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() && !info.isFile();
}

// The replacement is a new file and would belong to whoever saves: give it the old file's
// owner and group, or say that this cannot be done.
bool keepOwner(QSaveFile& replacement, const QString& path)
{
    const QFileInfo old(path);
    if (!old.exists())
        return true;
    return ::fchown(replacement.handle(), old.ownerId(), old.groupId()) == 0;
}

// Whether `size` bytes can stand in the file `file`, which holds `oldSize` now.
bool fits(const QFile& file, qint64 oldSize, qint64 size)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
        && rlim_t(size) > limit.rlim_cur)
        return false;
    const qint64 growth = size - oldSize;
    return growth <= 0 || QStorageInfo(file.fileName()).bytesAvailable() >= growth;
}

// Writes `bytes` over the file itself: it keeps its owner, and no new file is needed beside
// it. Once anything is written, a failure can leave the file part old, part new.
FileStatus rewriteInPlace(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        return FileStatus::Unwritable;
    if (!fits(file, file.size(), bytes.size()))
        return FileStatus::TooLarge;
    if (file.write(bytes) != bytes.size() || !file.resize(bytes.size())
        || ::fsync(file.handle()) != 0)
        return FileStatus::MayBeDamaged;
    return FileStatus::Ok;
}

} // namespace

bool endsWithLineEnd(const QByteArray& bytes)
{
    return bytes.endsWith('\n') || bytes.endsWith('\r');
}

FileBytes readBytes(const QString& path, const ReadProgress& progress)
{
    QFile file(path);
    if (!file.exists())
        return {FileStatus::Missing, {}};
    if (takenByNonFile(path))
        return {FileStatus::NotAFile, {}};
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {FileStatus::Unreadable, {}};
    // Read into one buffer of the file's size, a piece at a time, so that the caller can keep
    // its windows alive; the file may still grow or shrink meanwhile.
    constexpr qint64 piece = 1 << 20;
    const qint64 expected = file.size();
    QByteArray bytes(expected, Qt::Uninitialized);
    qint64 done = 0;
    for (;;) {
        if (done == bytes.size())
            bytes.resize(done + piece);
        const qint64 got = file.read(bytes.data() + done, qMin(piece, bytes.size() - done));
        if (got < 0)
            return {FileStatus::Unreadable, {}};
        if (got == 0)
            break;
        done += got;
        if (progress)
            progress(done, qMax(expected, done));
    }
    bytes.truncate(done);
    if (bytes.capacity() > done)
        bytes.squeeze();
    return {FileStatus::Ok, std::move(bytes)};
}

TextRead read(const QString& path)
{
    FileBytes file = readBytes(path);
    TextRead result;
    result.status = file.status;
    forEachLine(file.bytes, [&](qsizetype start, qsizetype length) {
        result.lines.append(Ansi::decode(QByteArrayView(file.bytes).sliced(start, length)));
    });
    result.bytes = std::move(file.bytes);
    return result;
}

FileStatus write(const QString& path, const QStringList& lines, QByteArray* written)
{
    QString text;
    for (const QString& line : lines) {
        text += line;
        text += u"\r\n";
    }
    const auto bytes = Ansi::encode(text);
    if (!bytes)
        return FileStatus::Unencodable;
    const FileStatus status = writeBytes(path, *bytes);
    if (status == FileStatus::Ok && written)
        *written = *bytes;
    return status;
}

FileStatus writeBytes(const QString& path, const QByteArray& bytes)
{
    if (takenByNonFile(path))
        return FileStatus::NotAFile;
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && keepOwner(file, path)) {
        // An uncommitted QSaveFile is thrown away and leaves the old file in place.
        if (file.write(bytes) == bytes.size() && file.flush() && file.commit())
            return FileStatus::Ok;
        return FileStatus::Unwritable;
    }
    if (QFileInfo(path).isFile()) {
        file.cancelWriting();
        return rewriteInPlace(path, bytes);
    }
    return FileStatus::Unwritable;
}

FileStatus append(const QString& path, const QString& line)
{
    const auto encoded = Ansi::encode(line);
    if (!encoded)
        return FileStatus::Unencodable;

    if (takenByNonFile(path))
        return FileStatus::NotAFile;
    // Unbuffered: what a failed write got into the file is there when it is cut back.
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        return FileStatus::Unwritable;
    const qint64 oldSize = file.size();
    QByteArray bytes;
    if (oldSize > 0) {
        if (!file.seek(oldSize - 1))
            return FileStatus::Unwritable;
        if (!endsWithLineEnd(file.read(1)))
            bytes += crlf;
    }
    bytes += *encoded + crlf;
    if (!file.seek(oldSize) || file.write(bytes) != bytes.size()) {
        if (!file.resize(oldSize) || file.size() != oldSize)
            return FileStatus::Damaged;
        return FileStatus::Unwritable;
    }
    return FileStatus::Ok;
}

} // namespace TextFile

} // namespace textfiles
