#pragma once

#include "Subscriber.h"
#include "TextFile.h"

#include <QByteArray>
#include <QList>

struct SubscribersRead {
    FileStatus status = FileStatus::Ok;
    QList<Subscriber> subscribers;   // one for every line, in file order
    QByteArray bytes;                // the file as it was read
};

QString AddressBookFilePath(const QString& appDir);

SubscribersRead ReadSubscribers(const QString& appDir);
// The subscribers that stand in `now` after the `before` that a reader once saw, or nothing
// when `now` is not `before` with lines added at its end.
std::optional<QList<Subscriber>> SubscribersAppended(const QByteArray& before,
                                                     const QByteArray& now);
// Adds one line at the end of the file, creating the file when it is missing.
FileStatus AppendSubscriber(const QString& appDir, const Subscriber& subscriber);
// Replaces the file whole, one line for each subscriber in list order.
FileStatus WriteSubscribers(const QString& appDir, const QList<Subscriber>& subscribers);
// An empty file.
FileStatus CreateAddressBook(const QString& appDir);
