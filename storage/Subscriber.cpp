/*
 * Builds an address-book line by joining the four fields with '|', and finds a field in a raw line
 * by counting bars, decoding only the field that is to be shown.
 */
#include "storage/Subscriber.h"

#include "textfiles/Ansi.h"

#include <QStringList>

namespace storage {

namespace {
constexpr QChar separator = u'|';
} // namespace

// Skips `index` bars: in "A|B|C", index 1 starts at 2 and ends at the bar at 3, giving "B", while
// index 3 finds no third bar and gives empty.
QByteArrayView Subscriber::fieldOf(QByteArrayView line, int index)
{
    qsizetype start = 0;
    for (int i = 0; i < index; ++i) {
        const qsizetype bar = line.indexOf('|', start);
        if (bar < 0)
            return {};
        start = bar + 1;
    }
    const qsizetype bar = line.indexOf('|', start);
    return line.sliced(start, (bar < 0 ? line.size() : bar) - start);
}

QString Subscriber::shownField(QByteArrayView line, int index)
{
    constexpr qsizetype shownBytes = 400;
    const QByteArrayView field = fieldOf(line, index);
    if (field.size() <= shownBytes)
        return textfiles::Ansi::decode(field);
    return textfiles::Ansi::decode(field.first(shownBytes)) + u'…';
}

QString Subscriber::toLine() const
{
    return QStringList{FirstName, LastName, MobilePhone, Email}.join(separator);
}

bool Subscriber::fitsInField(const QString& text)
{
    return !text.contains(separator) && !text.contains(u'\r') && !text.contains(u'\n');
}

} // namespace storage
