#pragma once

#include "storage/Subscriber.h"
#include "textfiles/TextFile.h"

#include <QByteArray>
#include <QList>

namespace storage {

struct SubscribersRead {
    textfiles::FileStatus status = textfiles::FileStatus::Ok;
    QList<Subscriber> subscribers;   // one for every line, in file order
    QByteArray bytes;                // the file as it was read
};

QString addressBookFilePath(const QString& appDir);

SubscribersRead ReadSubscribers(const QString& appDir);
// The subscribers that stand in `now` after the `before` that a reader once saw, or nothing
// when `now` is not `before` with lines added at its end.
std::optional<QList<Subscriber>> subscribersAppended(const QByteArray& before,
                                                     const QByteArray& now);
// How long an add or a save waits for another program's add or save to finish.
constexpr int bookLockWaitMs = 5000;

// Adds one line at the end of the file, creating the file when it is missing. Waits
// `bookLockWaitMs` at most for a save by another program to finish (Locked).
textfiles::FileStatus AppendSubscriber(const QString& appDir, const Subscriber& subscriber);
// Replaces the file whole, one line for each subscriber in list order.
textfiles::FileStatus WriteSubscribers(const QString& appDir,
                                       const QList<Subscriber>& subscribers,
                                       QByteArray* written = nullptr);

struct SubscribersSaved {
    textfiles::FileStatus status = textfiles::FileStatus::Ok;
    QList<Subscriber> appended;   // what others appended since `seen`, kept after the rest
    QByteArray bytes;             // the file as written
};
// Writes `subscribers` over a file that was `seen` as it was read, keeping after them the
// lines appended to it since. A file changed in any other way is left alone (Changed).
SubscribersSaved saveSubscribers(const QString& appDir, const QByteArray& seen,
                                 const QList<Subscriber>& subscribers);
// An empty file, unless one has appeared since the book was found missing.
textfiles::FileStatus CreateAddressBook(const QString& appDir);

// The book as a window works with it: the file is kept as this object last read or wrote
// it, so that a save keeps the lines that others appended since.
class AddressBook
{
public:
    explicit AddressBook(const QString& appDir) : appDir(appDir) {}
    SubscribersRead read();
    SubscribersSaved save(const QList<Subscriber>& subscribers);
    textfiles::FileStatus create() { return CreateAddressBook(appDir); }

private:
    const QString appDir;
    QByteArray seen;
};

} // namespace storage
