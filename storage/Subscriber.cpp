#include "storage/Subscriber.h"

namespace storage {

namespace {
constexpr QChar separator = u'|';
constexpr int fieldCount = 4;
} // namespace

Subscriber Subscriber::fromLine(const QString& line)
{
    Subscriber s;
    // An empty line has no piece at all.
    const QStringList pieces = line.isEmpty() ? QStringList() : line.split(separator);
    QString* fields[fieldCount] = {&s.FirstName, &s.LastName, &s.MobilePhone, &s.Email};
    s.storedFields = int(qMin<qsizetype>(pieces.size(), fieldCount));
    for (int i = 0; i < s.storedFields; ++i)
        *fields[i] = pieces.at(i);
    s.extraPieces = pieces.mid(fieldCount);
    return s;
}

QString Subscriber::toLine() const
{
    const QString fields[fieldCount] = {FirstName, LastName, MobilePhone, Email};
    int count = storedFields;
    for (int i = count; i < fieldCount; ++i) {
        if (!fields[i].isEmpty())
            count = i + 1;
    }
    QStringList pieces(fields, fields + count);
    pieces += extraPieces;
    return pieces.join(separator);
}

bool Subscriber::fitsInField(const QString& text)
{
    return !text.contains(separator) && !text.contains(u'\r') && !text.contains(u'\n');
}

} // namespace storage
