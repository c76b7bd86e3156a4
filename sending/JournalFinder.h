#pragma once

#include "sending/JournalEntries.h"
#include "textfiles/RowFinder.h"

#include <QByteArray>
#include <QList>

namespace sending {

// Finds the rows of a journal's list whose phone, name or message holds a text, whatever its
// case. The rows are messages of `entries`, newest first, as `rows` gives them (some may be
// left out); the finder searches a lower-case copy of those three fields of every message,
// made once, which the rows chosen can change under.
class JournalFinder : public textfiles::RowFinder
{
public:
    JournalFinder(const JournalEntries& entries, const QList<qint32>& rows);

    qsizetype rows() const override { return shown.size(); }
    qsizetype next(const QString& text, qsizetype from) const override;
    qsizetype previous(const QString& text, qsizetype from) const override;

private:
    static QByteArray needle(const QString& text);
    // Where message `m`'s text starts in the copy, and where its next one's does.
    qsizetype startOf(qsizetype m) const;
    qsizetype endOf(qsizetype m) const;
    // The message whose text holds the copy's byte at `at`.
    qsizetype messageAt(qsizetype at) const;
    // The row of message `m`, or -1 when it is not shown.
    qsizetype rowOf(qsizetype m) const;
    // The first shown match that starts in [from, to), or -1.
    qsizetype firstBetween(const QByteArray& n, qsizetype from, qsizetype to) const;
    // The last shown match that starts in [from, to), or -1.
    qsizetype lastBetween(const QByteArray& n, qsizetype from, qsizetype to) const;

    const QList<qint32>& shown;
    // The phone, name and message of each message, newest first, each ended by a zero byte:
    // nothing that is looked for holds one, so a match never runs from one into the next.
    QByteArray text;
    QList<qsizetype> starts;   // where each message's text starts, newest first
};

} // namespace sending
