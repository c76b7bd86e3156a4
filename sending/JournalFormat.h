#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace sending {

// The lines of the journal file, Windows-1251 with CR LF. Each begins with its mark, a blank
// and the message's number, then its fields, separated by "|":
//   > number|went out|phone|name|message|signature[|group's start|group's size|member]
//   > number|went out                 the request goes out again after a wait
//   + number|ended                    sent
//   - number|ended|why                not sent
//   ? number|ended|why                unknown: the request went out, no answer came
//   . number|when|seconds             the gateway asked to wait; not an ending
// A field's "\" is doubled and its CR, LF and "|" are written \r, \n and \|; times are local,
// with the zone's offset (2024-05-14T10:31:02+03:00). A number counts from 1 at each start of
// the program: a line belongs to the last message line ("> " with the message) of its number.
namespace JournalFormat {

enum Mark : char {
    goesOut = '>',
    sent = '+',
    notSent = '-',
    unknown = '?',
    waiting = '.',
};

// A time field's length.
constexpr qsizetype timeLength = 25;

// A field's bytes: Windows-1251, escaped, a character that the code page lacks as "?".
QByteArray field(const QString& text);
// A field's text.
QString text(QByteArrayView field);
// Appends the first field of `fields` to `out` as Windows-1251 bytes, its escapes undone;
// returns where it ends, at its "|" or at the end.
qsizetype appendUnescaped(QByteArray& out, QByteArrayView fields);
// A time as the file holds it: local, with its offset from UTC.
QByteArray time(const QDateTime& when);
// A time as written, with its offset; invalid when it is not one.
QDateTime dateTime(QByteArrayView field);
// The same as seconds since the epoch, quickly.
std::optional<qint64> epochSeconds(QByteArrayView field);

// A line without its line end: its mark, its number and its fields, escaped.
struct Line {
    char mark = 0;
    quint64 number = 0;
    QByteArrayView rest;   // the fields after the number's "|"
};
std::optional<Line> parse(QByteArrayView line);
// Whether the line is a message's own, rather than one about a message that went out before.
inline bool carriesMessage(const Line& line)
{
    return line.mark == goesOut && line.rest.size() > timeLength && line.rest[timeLength] == '|';
}
// `rest` cut at every "|" that no "\" escapes.
QList<QByteArrayView> fields(QByteArrayView rest);
// The line of `mark` for message `number` with `fields`, each already a field's bytes.
QByteArray line(char mark, quint64 number, const QList<QByteArray>& fields);

} // namespace JournalFormat

} // namespace sending
