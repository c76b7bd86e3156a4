/*
 * Reads and writes the journal's line layout: a mark, a space, a decimal number, then
 * '|'-separated fields ended by CR LF, the first field being a local time with its UTC offset.
 * field() escapes backslash, CR, LF and '|' so that a field never ends a line or splits in two;
 * text(), appendUnescaped() and fields() read that escaping back. time() writes the time, and
 * dateTime() and epochSeconds() read it through partsOf(), which checks its fixed layout.
 */
#include "sending/JournalFormat.h"

#include "textfiles/Ansi.h"

#include <QTimeZone>

namespace Ansi = textfiles::Ansi;

namespace sending {

namespace JournalFormat {

namespace {

// The value of `count` digits at `at`, or -1.
int digits(QByteArrayView bytes, qsizetype at, int count)
{
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char c = bytes[at + i];
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The days from 1970-01-01 to a date of the Gregorian calendar.
qint64 daysFromCivil(qint64 y, int m, int d)
{
    // The year is shifted to start in March, so that a leap day ends it; for 1970-01-01, y becomes
    // 1969, era 4, yearOfEra 369, dayOfYear 306, dayOfEra 135080, and 4 * 146097 + 135080 - 719468
    // gives 0.
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yearOfEra = y - era * 400;
    const qint64 dayOfYear = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

struct Parts {
    int year, month, day, hour, minute, second, offsetSeconds;
};

std::optional<Parts> partsOf(QByteArrayView f)
{
    // The layout is YYYY-MM-DDTHH:MM:SS+HH:MM.
    if (f.size() != timeLength || f[4] != '-' || f[7] != '-' || f[10] != 'T' || f[13] != ':'
        || f[16] != ':' || (f[19] != '+' && f[19] != '-') || f[22] != ':')
        return std::nullopt;
    const Parts p{digits(f, 0, 4),  digits(f, 5, 2),  digits(f, 8, 2), digits(f, 11, 2),
                  digits(f, 14, 2), digits(f, 17, 2), 0};
    const int offsetHours = digits(f, 20, 2);
    const int offsetMinutes = digits(f, 23, 2);
    // digits() gives -1 for any non-digit, so these ranges also reject one; a day the month lacks
    // passes here and only dateTime()'s isValid turns it away.
    if (p.year < 0 || p.month < 1 || p.month > 12 || p.day < 1 || p.day > 31 || p.hour < 0
        || p.hour > 23 || p.minute < 0 || p.minute > 59 || p.second < 0 || p.second > 59
        || offsetHours < 0 || offsetMinutes < 0)
        return std::nullopt;
    Parts out = p;
    out.offsetSeconds = (offsetHours * 3600 + offsetMinutes * 60) * (f[19] == '-' ? -1 : 1);
    return out;
}

} // namespace

QByteArray field(const QString& text)
{
    QByteArray bytes;
    if (const auto encoded = Ansi::encode(text)) {
        bytes = *encoded;
    } else {
        // Only the characters that cannot be encoded become '?'; the rest keep their bytes.
        for (const QChar c : text)
            bytes += Ansi::encode(QString(c)).value_or(QByteArray("?"));
    }
    QByteArray out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        case '|':
            out += "\\|";
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString text(QByteArrayView field)
{
    // Without a backslash nothing is escaped and the field is decoded as it stands.
    if (!field.contains('\\'))
        return Ansi::decode(field);
    QByteArray bytes;
    appendUnescaped(bytes, field);
    return Ansi::decode(bytes);
}

qsizetype appendUnescaped(QByteArray& out, QByteArrayView fields)
{
    // A run without escapes goes in whole.
    qsizetype i = 0;
    while (i < fields.size()) {
        qsizetype run = i;
        while (run < fields.size() && fields[run] != '|' && fields[run] != '\\')
            ++run;
        out.append(fields.data() + i, run - i);
        // An unescaped '|' ends the field; its index goes back to the caller, whose next field
        // starts one past it.
        if (run == fields.size() || fields[run] == '|')
            return run;
        // A backslash that ends the bytes has nothing to escape and is kept as it is.
        if (run + 1 == fields.size()) {
            out += '\\';
            return run + 1;
        }
        const char c = fields[run + 1];
        // Any other escaped byte stands for itself: "a\|b|c" gives "a|b" and returns 4.
        out += c == 'r' ? '\r' : c == 'n' ? '\n' : c;
        i = run + 2;
    }
    return i;
}

QByteArray time(const QDateTime& when)
{
    const QDateTime local = when.toLocalTime();
    const int offset = local.offsetFromUtc();
    const int minutes = qAbs(offset) / 60;
    // An offset of -12600 seconds gives 210 minutes and so "-03:30".
    return local.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")).toLatin1()
           + (offset < 0 ? '-' : '+')
           + QByteArray::number(minutes / 60).rightJustified(2, '0') + ':'
           + QByteArray::number(minutes % 60).rightJustified(2, '0');
}

QDateTime dateTime(QByteArrayView field)
{
    const auto p = partsOf(field);
    if (!p)
        return {};
    const QDateTime when(QDate(p->year, p->month, p->day), QTime(p->hour, p->minute, p->second),
                         QTimeZone(p->offsetSeconds));
    // A date the month lacks, such as 31 April, gives a null QDateTime.
    return when.isValid() ? when : QDateTime();
}

std::optional<qint64> epochSeconds(QByteArrayView field)
{
    const auto p = partsOf(field);
    if (!p)
        return std::nullopt;
    // "1970-01-01T03:00:00+03:00" gives 0 + 10800 - 10800 = 0.
    return daysFromCivil(p->year, p->month, p->day) * 86400 + p->hour * 3600 + p->minute * 60
           + p->second - p->offsetSeconds;
}

std::optional<Line> parse(QByteArrayView line)
{
    if (line.size() < 4 || line[1] != ' ')
        return std::nullopt;
    Line out;
    out.mark = line[0];
    qsizetype i = 2;
    for (; i < line.size() && line[i] != '|'; ++i) {
        const char c = line[i];
        // At most 19 digits, positions 2 to 20, so the number stays below 10^19 and fits in
        // quint64.
        if (c < '0' || c > '9' || i > 20)
            return std::nullopt;
        out.number = out.number * 10 + quint64(c - '0');
    }
    // A line needs at least one digit and a '|' after the number.
    if (i == 2 || i == line.size())
        return std::nullopt;
    out.rest = line.sliced(i + 1);
    return out;
}

QList<QByteArrayView> fields(QByteArrayView rest)
{
    QList<QByteArrayView> out;
    qsizetype start = 0;
    for (qsizetype i = 0; i < rest.size(); ++i) {
        // The byte after a backslash is skipped, so an escaped '|' never splits a field.
        if (rest[i] == '\\')
            ++i;
        else if (rest[i] == '|') {
            out.append(rest.sliced(start, i - start));
            start = i + 1;
        }
    }
    // The tail is always added, so there is at least one field, perhaps empty.
    out.append(rest.sliced(qMin(start, rest.size())));
    return out;
}

QByteArray line(char mark, quint64 number, const QList<QByteArray>& fields)
{
    // For mark m, number 7 and fields {"a", "b"}, the line is "m 7|a|b" and CR LF.
    QByteArray out = mark + QByteArray(" ") + QByteArray::number(number);
    for (const QByteArray& f : fields)
        out += '|' + f;
    return out + "\r\n";
}

} // namespace JournalFormat

} // namespace sending
