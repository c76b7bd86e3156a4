/*
 * Searches a book's lines for a text, whatever its case, in lower-cased copies of the book's
 * buffers that the constructor makes once. A hit in those bytes is mapped back to a line through
 * BookLines::lineAt, and it counts only when fewer than Subscriber::fieldCount "|" stand before it
 * in that line. next and previous scan from a line and wrap around the book once.
 */
#include "storage/BookFinder.h"

#include "storage/Subscriber.h"
#include "textfiles/Ansi.h"

namespace Ansi = textfiles::Ansi;

namespace storage {

// Only a reference is kept, so the lines must outlive the finder; a position found in lowered[b]
// is taken as the same position in the book's buffer b.
BookFinder::BookFinder(const BookLines& lines)
    : lines(lines)
{
    for (const QByteArray& buffer : lines.buffers())
        lowered.append(Ansi::lowered(buffer));
}

QByteArray BookFinder::needle(const QString& text) const
{
    // A field holds no "|" and no line break, and text that the file cannot store is in no
    // field: such a text matches nothing.
    const auto bytes = Ansi::encode(text);
    if (!bytes || bytes->isEmpty() || bytes->contains('|') || bytes->contains('\r')
        || bytes->contains('\n'))
        return {};
    return Ansi::lowered(*bytes);
}

BookFinder::Place BookFinder::startOf(qsizetype line) const
{
    return {lines.bufferOf(line), lines.startOf(line)};
}

BookFinder::Place BookFinder::end() const
{
    return {lowered.size(), 0};
}

// The needle holds no "|", so a match that starts in one of the counted fields also ends in it.
qsizetype BookFinder::lineMatchedAt(Place place) const
{
    // A match holds no line end, so it ends in the line it starts in.
    const qsizetype line = lines.lineAt(place.first, place.second);
    if (line < 0)
        return -1;
    const QByteArrayView before = lines.line(line).first(place.second - lines.startOf(line));
    return before.count('|') < Subscriber::fieldCount ? line : -1;
}

qsizetype BookFinder::firstBetween(const QByteArray& n, Place from, Place to) const
{
    for (qsizetype b = from.first; b < lowered.size() && Place(b, 0) < to; ++b) {
        qsizetype at = b == from.first ? from.second : 0;
        while ((at = lowered.at(b).indexOf(n, at)) >= 0 && Place(b, at) < to) {
            if (const qsizetype line = lineMatchedAt({b, at}); line >= 0)
                return line;
            ++at;
        }
    }
    return -1;
}

qsizetype BookFinder::lastBetween(const QByteArray& n, Place from, Place to) const
{
    for (qsizetype b = qMin(to.first, lowered.size() - 1); b >= from.first; --b) {
        // In the bound's own buffer the search starts one byte before the bound, since a match
        // must start before `to`.
        qsizetype at = b == to.first ? to.second - 1 : lowered.at(b).size();
        while (at >= 0 && (at = lowered.at(b).lastIndexOf(n, at)) >= 0
               && Place(b, at) >= from) {
            if (const qsizetype line = lineMatchedAt({b, at}); line >= 0)
                return line;
            --at;
        }
    }
    return -1;
}

qsizetype BookFinder::next(const QString& text, qsizetype from) const
{
    const QByteArray n = needle(text);
    if (n.isEmpty() || lines.isEmpty())
        return -1;
    from = qBound<qsizetype>(0, from, lines.size() - 1);
    const qsizetype found = firstBetween(n, startOf(from), end());
    return found >= 0 ? found : firstBetween(n, {0, 0}, startOf(from));
}

qsizetype BookFinder::previous(const QString& text, qsizetype from) const
{
    const QByteArray n = needle(text);
    if (n.isEmpty() || lines.isEmpty())
        return -1;
    from = qBound<qsizetype>(0, from, lines.size() - 1);
    // The search runs back from the end of line `from`, so `from` itself may be found, and then
    // wraps to the lines after it.
    const Place afterFrom = from + 1 < lines.size() ? startOf(from + 1) : end();
    const qsizetype found = lastBetween(n, {0, 0}, afterFrom);
    return found >= 0 ? found : lastBetween(n, afterFrom, end());
}

} // namespace storage
