#include "AddressBookFile.h"

#include "Ansi.h"

#include <QDir>

namespace {

QList<Subscriber> parse(const QStringList& lines)
{
    QList<Subscriber> subscribers;
    subscribers.reserve(lines.size());
    for (const QString& line : lines)
        subscribers.append(Subscriber::fromLine(line));
    return subscribers;
}

} // namespace

QString AddressBookFilePath(const QString& appDir)
{
    return QDir(appDir).filePath(QStringLiteral("abooks.kvd"));
}

SubscribersRead ReadSubscribers(const QString& appDir)
{
    TextRead file = TextFile::read(AddressBookFilePath(appDir));
    return {file.status, parse(file.lines), std::move(file.bytes)};
}

std::optional<QList<Subscriber>> SubscribersAppended(const QByteArray& before,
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
    return TextFile::append(AddressBookFilePath(appDir), subscriber.toLine());
}

FileStatus WriteSubscribers(const QString& appDir, const QList<Subscriber>& subscribers,
                            QByteArray* written)
{
    QStringList lines;
    lines.reserve(subscribers.size());
    for (const Subscriber& s : subscribers)
        lines.append(s.toLine());
    return TextFile::write(AddressBookFilePath(appDir), lines, written);
}

SubscribersSaved SaveSubscribers(const QString& appDir, const QByteArray& seen,
                                 const QList<Subscriber>& subscribers)
{
    SubscribersSaved result;
    const FileBytes now = TextFile::readBytes(AddressBookFilePath(appDir));
    if (now.status != FileStatus::Ok && now.status != FileStatus::Missing) {
        result.status = now.status;
        return result;
    }
    const auto appended = SubscribersAppended(seen, now.bytes);
    if (!appended) {
        result.status = FileStatus::Changed;
        return result;
    }
    result.status = WriteSubscribers(appDir, subscribers + *appended, &result.bytes);
    if (result.status == FileStatus::Ok)
        result.appended = *appended;
    return result;
}

FileStatus CreateAddressBook(const QString& appDir)
{
    return TextFile::write(AddressBookFilePath(appDir), {});
}
