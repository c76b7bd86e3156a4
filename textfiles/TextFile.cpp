#include "textfiles/TextFile.h"

#include "textfiles/Ansi.h"
#include "textfiles/FileSteps.h"

#include <QCryptographicHash>
#include <QScopeGuard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStorageInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace textfiles {

namespace TextFile {

namespace {

const QByteArray crlf("\r\n");

bool takenByNonFile(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() && !info.isFile();
}

// A file's descriptor, closed when it goes.
class Fd
{
public:
    explicit Fd(int fd = -1) : fd(fd) {}
    Fd(Fd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept
    {
        std::swap(fd, other.fd);
        return *this;
    }
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int get() const { return fd; }
    bool isOpen() const { return fd >= 0; }

private:
    int fd;
};

Fd openFile(const QString& path, int flags)
{
    return Fd(::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC, 0666));
}

qint64 sizeOf(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? qint64(st.st_size) : -1;
}

bool readAt(int fd, char* data, qint64 size, qint64 offset)
{
    for (qint64 done = 0; done < size;) {
        const ssize_t got = ::pread(fd, data + done, size_t(size - done), offset + done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += got;
    }
    return true;
}

QString folderOf(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

// A new file beside `path`, named as it and six letters or digits.
Fd createBeside(const QString& path, QString& created)
{
    QByteArray name = QFile::encodeName(path) + ".XXXXXX";
    Fd fd(::mkostemp(name.data(), O_CLOEXEC));
    if (fd.isOpen())
        created = QFile::decodeName(name);
    return fd;
}

// The replacement is a new file and would belong to whoever saves: give it the old file's
// owner, group and permissions (a new file's as the user's mask leaves them), or say that
// this cannot be done.
bool takeOver(int fd, const QString& path)
{
    struct stat old {};
    if (::stat(QFile::encodeName(path).constData(), &old) != 0) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return ::fchmod(fd, 0666 & ~mask) == 0;
    }
    return ::fchown(fd, old.st_uid, old.st_gid) == 0 && ::fchmod(fd, old.st_mode & 07777) == 0;
}

// Whether `size` bytes can stand in the file `path`, which holds `oldSize` now.
bool fits(const QString& path, qint64 oldSize, qint64 size)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
        && rlim_t(size) > limit.rlim_cur)
        return false;
    const qint64 growth = size - oldSize;
    return growth <= 0 || QStorageInfo(path).bytesAvailable() >= growth;
}

// What another program appends to a file that is being replaced, a look at a time.
class Appends
{
public:
    // `known`: the file's size when the caller read it; -1 follows nothing.
    Appends(int file, qint64 known) : file(file), known(known) {}

    // What was appended since the last look, as lines to put after `bytes`; nothing when the
    // file was changed in another way meanwhile.
    std::optional<QByteArray> take(const QByteArray& bytes)
    {
        if (file < 0 || known < 0)
            return QByteArray();
        const qint64 size = sizeOf(file);
        if (size < known)
            return std::nullopt;
        QByteArray added(size - known, Qt::Uninitialized);
        if (!readAt(file, added.data(), added.size(), known))
            return std::nullopt;
        if (first && !added.isEmpty()) {
            char last = '\n';
            if (known > 0 && !readAt(file, &last, 1, known - 1))
                return std::nullopt;
            const auto lines = appendedLines(last != '\n' && last != '\r', added);
            if (!lines)
                return std::nullopt;
            added = *lines;
            if (!bytes.isEmpty() && !endsWithLineEnd(bytes) && !added.isEmpty())
                added.prepend(crlf);
            // Later looks go on from where this one ended, within a line or not.
            first = false;
        }
        known = size;
        return added;
    }

private:
    const int file;
    qint64 known;
    bool first = true;
};

constexpr int appendLooks = 100;

// The new file beside the old one, then the rename: the old file stands whole until the new
// one takes its place.
FileStatus replaceByNewFile(const QString& path, const Fd& temp, const QString& tempPath,
                            Replacement& r)
{
    const Fd old = openFile(path, O_RDONLY);
    Appends appends(old.get(), r.keepAppendedAfter);
    auto removeTemp = qScopeGuard([&] { ::unlink(QFile::encodeName(tempPath).constData()); });
    if (!FileSteps::write(temp.get(), r.bytes, 0, r.progress))
        return FileStatus::Unwritable;
    // Right before the replace, what others appended to the old file meanwhile goes into the
    // new one, until a look finds nothing new.
    for (int look = 0;; ++look) {
        const auto added = appends.take(r.bytes);
        if (!added)
            return FileStatus::Changed;
        if (!FileSteps::write(temp.get(), *added, r.bytes.size()))
            return FileStatus::Unwritable;
        r.bytes += *added;
        if (!FileSteps::sync(temp.get()))
            return FileStatus::Unwritable;
        if (added->isEmpty() || look == appendLooks)
            break;
    }
    if (!FileSteps::rename(tempPath, path))
        return FileStatus::Unwritable;
    removeTemp.dismiss();
    FileSteps::syncFolder(folderOf(path));
    // What reached the old file between the last look and the rename went with it: it is
    // added to the new one (appended: on Linux pwrite ignores the offset under O_APPEND).
    const auto late = appends.take(r.bytes);
    if (!late || late->isEmpty())
        return FileStatus::Ok;
    const Fd now = openFile(path, O_WRONLY | O_APPEND);
    if (!now.isOpen() || !FileSteps::write(now.get(), *late, 0) || !FileSteps::sync(now.get()))
        return FileStatus::Unwritable;
    r.bytes += *late;
    if (sizeOf(now.get()) != r.bytes.size()) {
        // Another append came between: the file as it now stands.
        FileBytes file = readBytes(path);
        r.bytes = std::move(file.bytes);
    }
    return FileStatus::Ok;
}

// Where the old contents may stand while the file is rewritten in place: beside it, or
// where the folder takes no new file, in this user's data folder.
QStringList backupPlaces(const QString& path)
{
    const QFileInfo file(path);
    QStringList places{file.absoluteFilePath() + QStringLiteral(".quorvel-backup")};
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!data.isEmpty()) {
        const QByteArray key = QCryptographicHash::hash(file.absoluteFilePath().toUtf8(),
                                                        QCryptographicHash::Sha1)
                                   .toHex();
        places << data + QStringLiteral("/quorvel/") + QString::fromLatin1(key)
                      + QStringLiteral(".backup");
    }
    return places;
}

// A copy of the first `size` bytes of `file`, whole and synced before it bears its name.
QString makeBackup(const QString& path, int file, qint64 size)
{
    for (const QString& backup : backupPlaces(path)) {
        if (!QDir().mkpath(folderOf(backup)))
            continue;
        QString tempPath;
        const Fd temp = createBeside(backup, tempPath);
        if (!temp.isOpen())
            continue;
        if (FileSteps::copy(file, temp.get(), size) && FileSteps::sync(temp.get())
            && FileSteps::rename(tempPath, backup)) {
            if (FileSteps::syncFolder(folderOf(backup)))
                return backup;
            ::unlink(QFile::encodeName(backup).constData());
            return {};
        }
        ::unlink(QFile::encodeName(tempPath).constData());
        return {};
    }
    return {};
}

// Writes `bytes` over the file itself: it keeps its owner, and no new file is needed beside
// it. The old contents stand in a synced copy until the new ones are synced.
FileStatus rewriteInPlace(const QString& path, Replacement& r)
{
    Fd file = openFile(path, O_RDWR);
    if (!file.isOpen())
        return FileStatus::Unwritable;
    Appends appends(file.get(), r.keepAppendedAfter);
    const auto added = appends.take(r.bytes);
    if (!added)
        return FileStatus::Changed;
    r.bytes += *added;
    const qint64 oldSize = sizeOf(file.get());
    if (oldSize < 0)
        return FileStatus::Unwritable;
    if (!fits(path, oldSize, r.bytes.size()))
        return FileStatus::TooLarge;
    const QString backup = makeBackup(path, file.get(), oldSize);
    if (backup.isEmpty())
        return FileStatus::Unwritable;
    if (FileSteps::write(file.get(), r.bytes, 0, r.progress)
        && FileSteps::truncate(file.get(), r.bytes.size()) && FileSteps::sync(file.get())
        && FileSteps::remove(backup)) {
        FileSteps::syncFolder(folderOf(backup));
        return FileStatus::Ok;
    }
    const bool full = errno == ENOSPC || errno == EFBIG || errno == EDQUOT;
    file = Fd();
    if (restoreInterrupted(path) != Recovery::Restored)
        return FileStatus::MayBeDamaged;
    return full ? FileStatus::TooLarge : FileStatus::Unwritable;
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

FileStatus replace(const QString& path, Replacement& replacement)
{
    if (takenByNonFile(path))
        return FileStatus::NotAFile;
    // Old contents still wait to be put back: what the file holds now is no base for new ones.
    if (!backupOf(path).isEmpty())
        return FileStatus::MayBeDamaged;
    QString tempPath;
    Fd temp = createBeside(path, tempPath);
    if (temp.isOpen() && takeOver(temp.get(), path))
        return replaceByNewFile(path, temp, tempPath, replacement);
    if (temp.isOpen()) {
        temp = Fd();
        ::unlink(QFile::encodeName(tempPath).constData());
    }
    if (QFileInfo(path).isFile())
        return rewriteInPlace(path, replacement);
    return FileStatus::Unwritable;
}

FileStatus writeBytes(const QString& path, const QByteArray& bytes)
{
    Replacement replacement;
    replacement.bytes = bytes;
    return replace(path, replacement);
}

QString backupOf(const QString& path)
{
    for (const QString& backup : backupPlaces(path)) {
        if (QFileInfo(backup).isFile())
            return backup;
    }
    return {};
}

Recovery restoreInterrupted(const QString& path)
{
    const QString backup = backupOf(path);
    if (backup.isEmpty())
        return Recovery::None;
    const Fd saved = openFile(backup, O_RDONLY);
    const Fd file = openFile(path, O_RDWR | O_CREAT);
    const qint64 size = saved.isOpen() ? sizeOf(saved.get()) : -1;
    if (size < 0 || !file.isOpen() || !FileSteps::copy(saved.get(), file.get(), size)
        || !FileSteps::truncate(file.get(), size) || !FileSteps::sync(file.get())
        || !FileSteps::remove(backup))
        return Recovery::Failed;
    FileSteps::syncFolder(folderOf(backup));
    return Recovery::Restored;
}

void removeLeftovers(const QString& path)
{
    for (const QString& base : QStringList{path} + backupPlaces(path)) {
        const QFileInfo info(base);
        const QDir folder = info.absoluteDir();
        const QRegularExpression own(QRegularExpression::anchoredPattern(
            QRegularExpression::escape(info.fileName()) + QStringLiteral("\\.[A-Za-z0-9]{6}")));
        for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            if (!own.match(name).hasMatch())
                continue;
            const QByteArray native = QFile::encodeName(folder.filePath(name));
            struct stat st {};
            if (::lstat(native.constData(), &st) == 0 && S_ISREG(st.st_mode)
                && st.st_uid == ::geteuid())
                ::unlink(native.constData());
        }
    }
}

FileStatus append(const QString& path, const QString& line)
{
    const auto encoded = Ansi::encode(line);
    if (!encoded)
        return FileStatus::Unencodable;

    if (takenByNonFile(path))
        return FileStatus::NotAFile;
    const Fd file = openFile(path, O_RDWR | O_CREAT);
    if (!file.isOpen())
        return FileStatus::Unwritable;
    const qint64 oldSize = sizeOf(file.get());
    if (oldSize < 0)
        return FileStatus::Unwritable;
    QByteArray bytes;
    char last = '\n';
    if (oldSize > 0 && !readAt(file.get(), &last, 1, oldSize - 1))
        return FileStatus::Unwritable;
    if (last != '\n' && last != '\r')
        bytes += crlf;
    bytes += *encoded + crlf;
    // Done once it is on disk; a failed write is cut back to what the file was, byte for byte.
    if (FileSteps::write(file.get(), bytes, oldSize) && FileSteps::sync(file.get()))
        return FileStatus::Ok;
    if (!FileSteps::truncate(file.get(), oldSize) || sizeOf(file.get()) != oldSize)
        return FileStatus::Damaged;
    return FileStatus::Unwritable;
}

std::optional<QByteArray> appendedLines(bool lastLineOpen, QByteArray added)
{
    if (lastLineOpen && !added.isEmpty()) {
        // An append first ends the line that had no line end; anything else changed it.
        if (added.startsWith(crlf))
            added.remove(0, 2);
        else if (added.startsWith('\n') || added.startsWith('\r'))
            added.remove(0, 1);
        else
            return std::nullopt;
    }
    return added;
}

} // namespace TextFile

} // namespace textfiles
