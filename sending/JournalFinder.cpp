/*
 * Builds a lower-case copy of each journal message's phone, name and message, and finds the next
 * or previous shown row whose copy holds a text. The copy is laid out newest first, so its order
 * matches the rows'. next() and previous() turn a row into a byte range, scan the copy, map each
 * hit to a message with messageAt() and to a row with rowOf(), skip hidden messages and wrap round
 * once. `shown` is held by reference, so the row list must outlive the finder.
 */
#include "sending/JournalFinder.h"

#include "sending/JournalFormat.h"
#include "textfiles/Ansi.h"

#include <algorithm>
#include <functional>

namespace Ansi = textfiles::Ansi;
namespace Format = sending::JournalFormat;

namespace sending {

JournalFinder::JournalFinder(const JournalEntries& entries, const QList<qint32>& rows)
    : shown(rows)
{
    starts.reserve(entries.size());
    // No more than the file: what is not written of it is never the memory's.
    text.reserve(entries.taken());
    for (qsizetype i = entries.size() - 1; i >= 0; --i) {
        starts.append(text.size());
        // The phone, the name and the message: the first three fields after the time.
        const QByteArrayView fields = entries.fieldsOf(i);
        for (qsizetype at = 0, f = 0; f < 3; ++f) {
            // appendUnescaped gives where the field stopped, at its '|' or the end; +1 steps past
            // it, and qMin keeps the slice in range when a line has fewer than three fields, which
            // then read as empty.
            at += Format::appendUnescaped(text, fields.sliced(qMin(at, fields.size()))) + 1;
            text += '\0';
        }
    }
    text.squeeze();
    text = Ansi::lowered(std::move(text));
}

QByteArray JournalFinder::needle(const QString& text)
{
    // Text that the file cannot store is in no message.
    const auto bytes = Ansi::encode(text);
    if (!bytes || bytes->isEmpty() || bytes->contains('\0'))
        return {};
    return Ansi::lowered(*bytes);
}

qsizetype JournalFinder::startOf(qsizetype m) const
{
    // Messages are counted oldest first, starts newest first.
    return starts.at(starts.size() - 1 - m);
}

qsizetype JournalFinder::endOf(qsizetype m) const
{
    const qsizetype k = starts.size() - 1 - m;
    return k + 1 < starts.size() ? starts.at(k + 1) : text.size();
}

qsizetype JournalFinder::messageAt(qsizetype at) const
{
    const auto after = std::upper_bound(starts.cbegin(), starts.cend(), at);
    // With starts {0, 30, 70} and `at` 40, upper_bound points at index 2, so the message is 3 - 2
    // = 1.
    return starts.size() - (after - starts.cbegin());
}

qsizetype JournalFinder::rowOf(qsizetype m) const
{
    // The rows run from the newest message down.
    const auto found = std::lower_bound(shown.cbegin(), shown.cend(), qint32(m),
                                        std::greater<qint32>());
    // `shown` must be sorted descending for this search.
    return found != shown.cend() && *found == m ? found - shown.cbegin() : -1;
}

qsizetype JournalFinder::firstBetween(const QByteArray& n, qsizetype from, qsizetype to) const
{
    for (qsizetype at = from; (at = text.indexOf(n, at)) >= 0 && at < to;) {
        const qsizetype m = messageAt(at);
        if (const qsizetype row = rowOf(m); row >= 0)
            return row;
        // Skips the rest of a hidden message, so its other hits are not tried.
        at = endOf(m);
    }
    return -1;
}

qsizetype JournalFinder::lastBetween(const QByteArray& n, qsizetype from, qsizetype to) const
{
    for (qsizetype at = to - 1; at >= from && (at = text.lastIndexOf(n, at)) >= from;) {
        const qsizetype m = messageAt(at);
        if (const qsizetype row = rowOf(m); row >= 0)
            return row;
        at = startOf(m) - 1;
    }
    return -1;
}

qsizetype JournalFinder::next(const QString& text, qsizetype from) const
{
    const QByteArray n = needle(text);
    if (n.isEmpty() || shown.isEmpty())
        return -1;
    // The search starts at the row's own text, so the row `from` itself can match; past the end it
    // wraps to the top.
    const qsizetype start = startOf(shown.at(qBound<qsizetype>(0, from, shown.size() - 1)));
    const qsizetype found = firstBetween(n, start, this->text.size());
    return found >= 0 ? found : firstBetween(n, 0, start);
}

qsizetype JournalFinder::previous(const QString& text, qsizetype from) const
{
    const QByteArray n = needle(text);
    if (n.isEmpty() || shown.isEmpty())
        return -1;
    const qsizetype end = endOf(shown.at(qBound<qsizetype>(0, from, shown.size() - 1)));
    const qsizetype found = lastBetween(n, 0, end);
    // Before the row, then wrapping round to the rows after it.
    return found >= 0 ? found : lastBetween(n, end, this->text.size());
}

} // namespace sending
