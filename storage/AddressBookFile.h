#pragma once

#include "storage/BookLines.h"
#include "storage/Subscriber.h"
#include "textfiles/TextFile.h"

#include <QByteArray>
#include <optional>

namespace storage {

struct SubscribersRead {
    textfiles::FileStatus status = textfiles::FileStatus::Ok;
    BookLines lines;    // a subscriber a line, in file order
    QByteArray bytes;   // the file as it was read, which `lines` stand in
};

QString addressBookFilePath(const QString& appDir);

SubscribersRead ReadSubscribers(const QString& appDir,
                                const textfiles::TextFile::ReadProgress& progress = {});
// The lines that stand in `now` after the `before` that a reader once saw, with their line
// ends, or nothing when `now` is not `before` with lines added at its end.
std::optional<QByteArray> subscribersAppended(const QByteArray& before, const QByteArray& now);
// How long an add or a save waits for another program's add or save to finish.
constexpr int bookLockWaitMs = 5000;

// Adds one line at the end of the file, creating the file when it is missing. Waits
// `bookLockWaitMs` at most for a save by another program to finish (Locked).
textfiles::FileStatus AppendSubscriber(const QString& appDir, const Subscriber& subscriber);
// Replaces the file whole with the lines in order, each ended by CR LF.
textfiles::FileStatus WriteSubscribers(const QString& appDir, const BookLines& lines,
                                       QByteArray* written = nullptr);

struct SubscribersSaved {
    textfiles::FileStatus status = textfiles::FileStatus::Ok;
    BookLines lines;          // the file's lines as written: those saved, then the appended
    qsizetype appended = 0;   // how many others appended since `seen`, kept after the rest
    QByteArray bytes;         // the file as written, which `lines` stand in
};
// Writes `lines` over a file that was `seen` as it was read, keeping after them the lines
// appended to it since. A file changed in any other way is left alone (Changed).
SubscribersSaved saveSubscribers(const QString& appDir, const QByteArray& seen,
                                 const BookLines& lines);
// An empty file, unless one has appeared since the book was found missing.
textfiles::FileStatus CreateAddressBook(const QString& appDir);

// The book as a window works with it: the file is kept as this object last read or wrote
// it, so that a save keeps the lines that others appended since.
class AddressBook
{
public:
    explicit AddressBook(const QString& appDir) : appDir(appDir) {}
    SubscribersRead read(const textfiles::TextFile::ReadProgress& progress = {});
    SubscribersSaved save(const BookLines& lines);
    textfiles::FileStatus create() { return CreateAddressBook(appDir); }

private:
    const QString appDir;
    QByteArray seen;
};

} // namespace storage
