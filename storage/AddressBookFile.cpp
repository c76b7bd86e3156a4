#include "AddressBookFile.h"

#include "Ansi.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

namespace {

// Saving and adding exclude each other, across programs too, through a lock file beside the
// book: an add never lands in a file that a save is about to replace.
constexpr int lockWaitMs = 5000;

template <typename Work>
FileStatus underBookLock(const QString& appDir, Work work)
{
    QLockFile lock(addressBookFilePath(appDir) + QStringLiteral(".lock"));
    if (!lock.tryLock(lockWaitMs)) {
        return lock.error() == QLockFile::LockFailedError ? FileStatus::Locked
                                                          : FileStatus::Unwritable;
    }
    return work();
}

QList<Subscriber> parse(const QStringList& lines)
{
    QList<Subscriber> subscribers;
    subscribers.reserve(lines.size());
    for (const QString& line : lines)
        subscribers.append(Subscriber::fromLine(line));
    return subscribers;
}

} // namespace

QString addressBookFilePath(const QString& appDir)
{
    return QDir(appDir).filePath(QStringLiteral("abooks.kvd"));
}

SubscribersRead ReadSubscribers(const QString& appDir)
{
    TextRead file = TextFile::read(addressBookFilePath(appDir));
    return {file.status, parse(file.lines), std::move(file.bytes)};
}

std::optional<QList<Subscriber>> subscribersAppended(const QByteArray& before,
                                                     const QByteArray& now)
{
    if (!now.startsWith(before))
        return std::nullopt;
    QByteArray added = now.mid(before.size());
    const bool lastLineOpen = !before.isEmpty() && !TextFile::endsWithLineEnd(before);
    if (lastLineOpen && !added.isEmpty()) {
        // An append first ends the line that had no line end; anything else changed it.
        if (added.startsWith("\r\n"))
            added.remove(0, 2);
        else if (added.startsWith('\n') || added.startsWith('\r'))
            added.remove(0, 1);
        else
            return std::nullopt;
    }
    return parse(TextFile::splitLines(Ansi::decode(added)));
}

FileStatus AppendSubscriber(const QString& appDir, const Subscriber& subscriber)
{
    return underBookLock(appDir, [&] {
        return TextFile::append(addressBookFilePath(appDir), subscriber.toLine());
    });
}

FileStatus WriteSubscribers(const QString& appDir, const QList<Subscriber>& subscribers,
                            QByteArray* written)
{
    QStringList lines;
    lines.reserve(subscribers.size());
    for (const Subscriber& s : subscribers)
        lines.append(s.toLine());
    return TextFile::write(addressBookFilePath(appDir), lines, written);
}

SubscribersSaved saveSubscribers(const QString& appDir, const QByteArray& seen,
                                 const QList<Subscriber>& subscribers)
{
    SubscribersSaved result;
    result.status = underBookLock(appDir, [&] {
        const FileBytes now = TextFile::readBytes(addressBookFilePath(appDir));
        if (now.status != FileStatus::Ok && now.status != FileStatus::Missing)
            return now.status;
        const auto appended = subscribersAppended(seen, now.bytes);
        if (!appended)
            return FileStatus::Changed;
        const FileStatus written = WriteSubscribers(appDir, subscribers + *appended,
                                                    &result.bytes);
        if (written == FileStatus::Ok)
            result.appended = *appended;
        return written;
    });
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
