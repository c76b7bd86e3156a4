#pragma once

#include "storage/BookLines.h"
#include "textfiles/RowFinder.h"

#include <QList>
#include <QString>

namespace storage {

// Finds the subscribers whose name, surname, phone or e-mail holds a text, whatever its case.
// It searches a lower-case copy of the book's bytes, made once, so that a search of a million
// lines takes a few milliseconds.
class BookFinder : public textfiles::RowFinder
{
public:
    explicit BookFinder(const BookLines& lines);

    qsizetype rows() const override { return lines.size(); }
    qsizetype next(const QString& text, qsizetype from) const override;
    qsizetype previous(const QString& text, qsizetype from) const override;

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

    const BookLines& lines;
    QList<QByteArray> lowered;
};

} // namespace storage
