/*
 * Turns journal bytes into a list of messages and reads each one back as a JournalEntry. append()
 * keeps each chunk of whole lines as it came, with its start in the file. For every message line
 * it records where that line starts, and follows the later lines of the same number, through
 * openOf() and close(), to the message's last line and state. lineAt() later finds a line again
 * from its file position, so entry(), fieldsOf() and outcome() parse the kept bytes when asked
 * instead of holding copies of the fields. Chunks must come in file order, each from where taken()
 * ended.
 */
#include "sending/JournalEntries.h"

#include "sending/JournalFormat.h"
#include "textfiles/TextFile.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace Format = sending::JournalFormat;

namespace sending {

namespace {

// How often a long pass reports its progress.
constexpr qint64 progressStep = 1 << 20;

// A rest shorter than the time gives a null QDateTime, as dateTime() takes the time only at its
// full length.
QDateTime timeIn(QByteArrayView rest)
{
    return Format::dateTime(rest.first(qMin(rest.size(), Format::timeLength)));
}

} // namespace

QString JournalEntry::outcomeWord(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Sent:
        return QStringLiteral("отправлено");
    case Outcome::NotSent:
        return QStringLiteral("не отправлено");
    case Outcome::Unknown:
        return QStringLiteral("неизвестно");
    case Outcome::UnderWay:
        return QStringLiteral("отправляется");
    }
    // Reached only for a value outside the enumeration: the word is empty.
    return {};
}

QString JournalEntry::outcomeText() const
{
    const QString word = outcomeWord(outcome);
    return reason.isEmpty() ? word : word + QStringLiteral(": ") + reason;
}

void JournalEntries::append(QByteArray bytes, const Progress& progress)
{
    // What follows the last LF is dropped and not counted in total, so taken() stops at the last
    // line end and the next read takes up the cut line again; with no LF at all, lastIndexOf gives
    // -1 and the chunk becomes empty.
    bytes.truncate(bytes.lastIndexOf('\n') + 1);
    if (bytes.isEmpty())
        return;
    const qint64 start = total;
    buffers.append(bytes);
    // The chunk's start is kept beside it so that lineAt() can map a file position back to its
    // chunk.
    bufferStarts.append(start);
    total += bytes.size();
    qint64 reported = 0;
    textfiles::TextFile::forEachLine(bytes, [&](qsizetype at, qsizetype length) {
        // Reported at the first line that starts at least progressStep (1 MiB) past the last
        // report.
        if (progress && at - reported >= progressStep) {
            reported = at;
            progress(at, bytes.size());
        }
        const auto line = Format::parse(QByteArrayView(bytes).sliced(at, length));
        if (!line)
            return;
        const qint64 position = start + at;
        if (Format::carriesMessage(*line)) {
            // The number was another message's: that program ended before its ending came.
            if (const qsizetype before = openOf(line->number); before >= 0) {
                Message& old = messages[before];
                old.state = old.state == State::Waiting ? State::GaveUp : State::Abandoned;
                close(line->number);
            }
            // The previous newest open message moves from its own slot into the hash before the
            // new one takes the slot; one already closed there (lastOpen -1) is not stored.
            if (lastOpen >= 0)
                latest.insert(lastNumber, lastOpen);
            lastNumber = line->number;
            lastOpen = messages.size();
            // An unreadable time becomes the smallest qint64, so such a message counts as older
            // than any real time.
            const auto when = Format::epochSeconds(line->rest.first(Format::timeLength));
            messages.append({position, -1, when.value_or(std::numeric_limits<qint64>::min()),
                             State::Open});
            return;
        }
        // Every other line applies only to a message of its number that has not ended; a line for
        // an ended or unknown number is ignored.
        const qsizetype found = openOf(line->number);
        if (found < 0)
            return;
        Message& m = messages[found];
        switch (line->mark) {
        case Format::goesOut:
            m.state = State::Open;
            // Going out again forgets the waiting line: the message is open once more, with no
            // last line until a later one delays or ends it.
            m.last = -1;
            return;
        case Format::waiting:
            m.state = State::Waiting;
            // A waiting line becomes the last line but leaves the message open, so a later
            // going-out or ending of the number still finds it.
            m.last = position;
            return;
        case Format::sent:
            m.state = State::Sent;
            break;
        case Format::notSent:
            m.state = State::NotSent;
            break;
        case Format::unknown:
            m.state = State::Unknown;
            break;
        default:
            return;
        }
        m.last = position;
        // Once ended, the number no longer finds this message, so a later line of the number has
        // no effect on it.
        close(line->number);
    });
}

qsizetype JournalEntries::openOf(quint64 number) const
{
    // The newest message is checked first without a hash lookup, as its lines most often come
    // next.
    return lastOpen >= 0 && lastNumber == number ? lastOpen : latest.value(number, -1);
}

void JournalEntries::close(quint64 number)
{
    if (lastOpen >= 0 && lastNumber == number)
        lastOpen = -1;
    else
        latest.remove(number);
}

QByteArrayView JournalEntries::lineAt(qint64 position) const
{
    const auto after = std::upper_bound(bufferStarts.cbegin(), bufferStarts.cend(), position);
    // With bufferStarts {0, 500} and position 620, upper_bound points past 500, so b is 1 and the
    // line starts 120 bytes into that buffer.
    const qsizetype b = after - bufferStarts.cbegin() - 1;
    const QByteArray& buffer = buffers.at(b);
    const char* const begin = buffer.constData() + (position - bufferStarts.at(b));
    // Every line of a buffer ends with LF, most with CR LF.
    const auto* end = static_cast<const char*>(
        std::memchr(begin, '\n', size_t(buffer.constData() + buffer.size() - begin)));
    // Every buffer ends with LF after append()'s cut, so memchr finds one; `end > begin` keeps an
    // empty line from reading the byte before its own start.
    if (end > begin && end[-1] == '\r')
        --end;
    return QByteArrayView(begin, end - begin);
}

QByteArrayView JournalEntries::fieldsOf(qsizetype i) const
{
    const QByteArrayView rest = Format::parse(lineAt(messages.at(i).line))->rest;
    // Skips the time and the '|' after it.
    return rest.sliced(Format::timeLength + 1);
}

bool JournalEntries::underWayNow(qsizetype i, const QSet<quint64>& underWay) const
{
    const State state = messages.at(i).state;
    // Only a message not yet ended can be under way, and only while its number is in the set.
    return (state == State::Open || state == State::Waiting)
           && underWay.contains(Format::parse(lineAt(messages.at(i).line))->number);
}

JournalEntry::Outcome JournalEntries::outcome(qsizetype i, const QSet<quint64>& underWay) const
{
    using Outcome = JournalEntry::Outcome;
    switch (messages.at(i).state) {
    case State::Sent:
        return Outcome::Sent;
    case State::NotSent:
    case State::GaveUp:
        return Outcome::NotSent;
    case State::Unknown:
    case State::Abandoned:
        return Outcome::Unknown;
    case State::Open:
        // An open message this program is no longer sending went out and got no answer, so the
        // gateway may have taken it.
        return underWayNow(i, underWay) ? Outcome::UnderWay : Outcome::Unknown;
    case State::Waiting:
        // A wait with no retry still under way means the gateway took nothing.
        return underWayNow(i, underWay) ? Outcome::UnderWay : Outcome::NotSent;
    }
    return Outcome::Unknown;
}

JournalEntry JournalEntries::entry(qsizetype i, const QSet<quint64>& underWay) const
{
    const Message& m = messages.at(i);
    const QByteArrayView rest = Format::parse(lineAt(m.line))->rest;
    // The first field is the time, so the phone, name, message and signature follow at 1 to 4.
    const QList<QByteArrayView> fields = Format::fields(rest);
    JournalEntry e;
    e.sentAt = timeIn(rest);
    e.phone = Format::text(fields.value(1));
    e.name = Format::text(fields.value(2));
    e.message = Format::text(fields.value(3));
    e.signature = Format::text(fields.value(4));
    // Group fields are read only when all three are there, after the signature.
    if (fields.size() >= 8) {
        e.groupStart = Format::dateTime(fields.at(5));
        e.groupSize = fields.at(6).toLongLong();
        e.member = fields.at(7).toLongLong();
    }
    e.outcome = outcome(i, underWay);
    QList<QByteArrayView> last;
    if (m.last >= 0) {
        last = Format::fields(Format::parse(lineAt(m.last))->rest);
        // Only a final ending gives endedAt; a waiting line's time is not when the message ended.
        if (m.state != State::Waiting && m.state != State::GaveUp)
            e.endedAt = Format::dateTime(last.value(0));
    }
    switch (m.state) {
    case State::NotSent:
    case State::Unknown:
        e.reason = Format::text(last.value(1));
        break;
    case State::Waiting:
    case State::GaveUp:
        // The seconds are the waiting line's field after its time.
        e.reason = QStringLiteral("шлюз просил подождать %1 с").arg(Format::text(last.value(1)));
        if (e.outcome != JournalEntry::Outcome::UnderWay)
            e.reason += QStringLiteral(", и запрос больше не повторялся");
        break;
    case State::Open:
    case State::Abandoned:
        // A message still under way gets no reason.
        if (e.outcome == JournalEntry::Outcome::Unknown)
            e.reason = QStringLiteral("программа завершилась, не дождавшись ответа шлюза");
        break;
    case State::Sent:
        break;
    }
    return e;
}

} // namespace sending
