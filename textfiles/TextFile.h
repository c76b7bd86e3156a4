#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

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
    ForeignOwner, // replacing the file would take it from its owner; it was left alone
    Damaged,      // a failed append could not be cut back: part of the new line stayed
};

// The reason in the user's words.
QString describe(FileStatus status);
// "<what failed>", CR LF, "Причина: <reason>.": the program's file error messages.
QString failureMessage(const QString& whatFailed, FileStatus status);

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

FileBytes readBytes(const QString& path);
TextRead read(const QString& path);

// Lines ended by CR LF, LF or CR alone; a last line without an end counts as well.
QStringList splitLines(const QString& text);
bool endsWithLineEnd(const QByteArray& bytes);

// Replaces the file whole and atomically: on any failure the old file stays as it was. The
// new file keeps the old one's owner, group and permissions.
// `written`, if given, receives the bytes written.
FileStatus write(const QString& path, const QStringList& lines, QByteArray* written = nullptr);

// Adds a line at the end, first ending a last line that has no line end. A failed write
// cuts the file back to what it was, byte for byte.
FileStatus append(const QString& path, const QString& line);

} // namespace TextFile
