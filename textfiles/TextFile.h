#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <cstring>
#include <functional>
#include <optional>

namespace textfiles {

// How an operation on a data file ended.
enum class FileStatus {
    Ok,
    Missing,      // the file does not exist
    Unreadable,   // it exists but could not be opened or read
    Short,        // it was read whole but ends before the lines it must hold
    Unwritable,   // it could not be created, written or replaced
    Unencodable,  // the text holds characters that Windows-1251 cannot store; nothing was written
    Changed,      // another program changed the file since it was read; it was left alone
    NotAFile,     // the path names a folder or something else that is not a file
    Locked,       // another program is writing the file and did not finish in time
    Damaged,      // a failed append could not be cut back: part of the new line stayed
    MayBeDamaged, // a rewrite in place stopped part-way and could not be put back yet; its
                  // old contents are kept (`TextFile::backupOf`) until they are
    TooLarge,     // the new contents would not fit (free space, file-size limit); unchanged
    LockNotAFile, // where the lock file goes there is a folder or another object
    StaleLock,    // a lock left by a program that has ended, which this user cannot remove
    Cancelled,    // the program is ending: nothing was done
    NotOwned,     // a private file that belongs to another user: it was left alone
};

struct TextRead {
    FileStatus status = FileStatus::Ok;
    QStringList lines;   // without their line ends
    QByteArray bytes;    // the file as read
};

// Windows-1251 text files whose lines end in CR LF. Every call opens, works and closes.
struct FileBytes {
    FileStatus status = FileStatus::Ok;
    QByteArray bytes;
};

namespace TextFile {

// Called as a long read goes on, with the bytes read so far and the file's size.
using ReadProgress = std::function<void(qint64 done, qint64 total)>;

FileBytes readBytes(const QString& path, const ReadProgress& progress = {});
TextRead read(const QString& path);

// Calls `line(start, length)` for each line of `bytes`, without its end. Lines end with CR LF,
// LF or CR alone; a last line without an end counts as well. In Windows-1251 a line end is a
// byte of its own, so the bytes are split before they are decoded.
template <typename Line>
void forEachLine(QByteArrayView bytes, Line&& line)
{
    const char* const begin = bytes.data();
    const char* const end = begin + bytes.size();
    const char* lf = nullptr;   // the first LF from here on, looked for once for every line before it
    for (const char* p = begin; p < end;) {
        if (!lf || lf < p) {
            lf = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
            if (!lf)
                lf = end;
        }
        const auto* cr = static_cast<const char*>(std::memchr(p, '\r', size_t(lf - p)));
        const char* lineEnd = cr ? cr : lf;
        line(qsizetype(p - begin), qsizetype(lineEnd - p));
        // CR LF is one line end; a CR alone ends its line too.
        p = cr && cr + 1 != lf ? cr + 1 : lf + 1;
    }
}
bool endsWithLineEnd(const QByteArray& bytes);

// A whole-file replace. `bytes` is what the file is to hold; on success it is what the file
// holds, with what another program appended meanwhile at its end.
struct Replacement {
    QByteArray bytes;
    // Where the caller read the file's size as this: what is appended after it until the
    // replace is kept after `bytes`, each on a line of its own. -1: nothing is kept.
    qint64 keepAppendedAfter = -1;
    std::function<void(qint64 done, qint64 total)> progress;   // of the write
};

// Replaces the file whole and atomically: on any failure the old file stays as it was. The
// new file keeps the old one's owner, group and permissions. Where no new file can take its
// place (a folder that takes no new file, a file of another owner's that this user may
// write), the file is rewritten in place once its new contents are known to fit, with a
// synced copy of its old contents beside it (or in the user's data folder) until the new
// ones are synced: a rewrite that fails is put back from it at once, and one that was cut
// short (the program killed, the power gone) by `restoreInterrupted`.
FileStatus replace(const QString& path, Replacement& replacement);
// The same with lines, each ended by CR LF; `written`, if given, receives the bytes written.
FileStatus write(const QString& path, const QStringList& lines, QByteArray* written = nullptr);
FileStatus writeBytes(const QString& path, const QByteArray& bytes);

// What became of an in-place rewrite of the file that did not finish.
enum class Recovery {
    None,       // there was none
    Restored,   // the file is back as it was before that rewrite
    Failed,     // it could not be put back yet; its old contents are kept in `backupOf`
};
Recovery restoreInterrupted(const QString& path);
// Where the old contents of the file stand while it is rewritten in place, if they do.
QString backupOf(const QString& path);
// Removes what this user's saves of the file left behind when they were cut short: the new
// file never put in place, the copy of the old contents never finished. Nothing else.
void removeLeftovers(const QString& path);

// Adds a line at the end, first ending a last line that has no line end, and syncs it. A
// failed write cuts the file back to what it was, byte for byte.
FileStatus append(const QString& path, const QString& line);
// The lines in `added`, which was appended to a file whose last line had no line end if
// `lastLineOpen`; nothing when it did not start a line of its own.
std::optional<QByteArray> appendedLines(bool lastLineOpen, QByteArray added);

} // namespace TextFile

} // namespace textfiles
