#pragma once

#include "storage/BookLines.h"

#include <QList>
#include <QString>

// Finds the subscribers whose name, surname, phone or e-mail holds a text, whatever its case.
// It searches a lower-case copy of the book's bytes, made once, so that a search of a million
// lines takes a few milliseconds.
class BookFinder
{
public:
    explicit BookFinder(const storage::BookLines& lines);

    // The first line from `from` on, going on at the top after the last, that holds `text`;
    // -1 when none does.
    qsizetype next(const QString& text, qsizetype from) const;
    // The same going up from `from`, and on from the bottom after the first.
    qsizetype previous(const QString& text, qsizetype from) const;

private:
    // A position in the buffers: buffer, then byte.
    using Place = std::pair<qsizetype, qsizetype>;

    QByteArray needle(const QString& text) const;
    // The line in whose four fields a match at `place` lies, or -1 (a removed line's bytes,
    // the pieces after the fourth field).
    qsizetype lineMatchedAt(Place place) const;
    // The first matching line at or after `from` and before `to`, or -1.
    qsizetype firstBetween(const QByteArray& folded, Place from, Place to) const;
    // The last matching line that starts a match before `to` and at or after `from`, or -1.
    qsizetype lastBetween(const QByteArray& folded, Place from, Place to) const;
    Place startOf(qsizetype line) const;
    Place end() const;

    const storage::BookLines& lines;
    QList<QByteArray> lowered;
};
