#pragma once

#include "storage/BookLines.h"
#include "storage/Subscriber.h"
#include "textfiles/TextFile.h"

#include <QByteArray>
#include <chrono>
#include <functional>
#include <optional>

namespace storage {

struct SubscribersRead {
    textfiles::FileStatus status = textfiles::FileStatus::Ok;
    BookLines lines;    // a subscriber a line, in file order
    QByteArray bytes;   // the file as it was read, which `lines` stand in
    // A save of the book that was cut short, put back before the reading.
    textfiles::TextFile::Recovery recovery = textfiles::TextFile::Recovery::None;
};

bool sleepFor(std::chrono::milliseconds duration);
// How long an add or a save waits for another program's add or save to finish.
constexpr std::chrono::milliseconds bookLockWait = std::chrono::seconds(5);

// How an add or a save waits while another program holds the book: `pause` spends the time
// between two tries, false when it must give up at once (the program is ending) — a window's
// keeps it painted, without one it merely sleeps; `limit` in all.
struct LockWait {
    std::function<bool(std::chrono::milliseconds)> pause = sleepFor;
    std::chrono::milliseconds limit = bookLockWait;
};

QString addressBookFilePath(const QString& appDir);

SubscribersRead ReadSubscribers(const QString& appDir,
                                const textfiles::TextFile::ReadProgress& progress = {});
// The lines that stand in `now` after the `before` that a reader once saw, with their line
// ends, or nothing when `now` is not `before` with lines added at its end.
std::optional<QByteArray> subscribersAppended(const QByteArray& before, const QByteArray& now);
// Adds one line at the end of the file, creating the file when it is missing. Waits
// `wait.limit` at most for a save by another program to finish (Locked), through `wait`
// (Cancelled when it gives up).
textfiles::FileStatus AppendSubscriber(const QString& appDir, const Subscriber& subscriber,
                                       const LockWait& wait = {});
// Replaces the file whole with the lines in order, each ended by CR LF.
textfiles::FileStatus WriteSubscribers(const QString& appDir, const BookLines& lines);

struct SubscribersSaved {
    textfiles::FileStatus status = textfiles::FileStatus::Ok;
    BookLines lines;          // the file's lines as written: those saved, then the appended
    qsizetype appended = 0;   // how many others appended since `seen`, kept after the rest
    QByteArray bytes;         // the file as written, which `lines` stand in
};
// Writes `lines` over a file that was `seen` as it was read, keeping after them the lines
// appended to it since, up to the replace itself. A file changed in any other way is left
// alone (Changed); a missing one is created. A save of this program's that was cut short is
// put back first: the file is then as it was seen.
SubscribersSaved saveSubscribers(const QString& appDir, const QByteArray& seen,
                                 const BookLines& lines, const LockWait& wait = {},
                                 const textfiles::TextFile::ReadProgress& progress = {});
// Puts back the book as it was before a save of it that was cut short, if there was one.
textfiles::TextFile::Recovery recoverAddressBook(const QString& appDir,
                                                 const LockWait& wait = {});
// An empty file, unless one has appeared since the book was found missing.
textfiles::FileStatus CreateAddressBook(const QString& appDir);

// The book as a window works with it: the file is kept as this object last read or wrote
// it, so that a save keeps the lines that others appended since.
class AddressBook
{
public:
    AddressBook(const QString& appDir, LockWait wait) : appDir(appDir), wait(std::move(wait)) {}
    // A save that was cut short is put back first (`recovery` says so).
    SubscribersRead read(const textfiles::TextFile::ReadProgress& progress = {});
    // The progress goes over the re-reading of the file, then over its writing.
    SubscribersSaved save(const BookLines& lines,
                          const textfiles::TextFile::ReadProgress& progress = {});
    textfiles::FileStatus create() { return CreateAddressBook(appDir); }
    const QString& folder() const { return appDir; }

private:
    const QString appDir;
    const LockWait wait;
    QByteArray seen;
};

} // namespace storage
