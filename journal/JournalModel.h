#pragma once

#include "sending/JournalEntries.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QList>
#include <QSet>

// The journal as the window's grid shows it: the messages newest first, those that the
// period and the outcome chosen let through. A row is its message's line in the file's
// bytes, decoded only when it is shown.
class JournalModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    static constexpr int columns = 5;
    enum Column { Time, Phone, Name, Result, Message };
    enum class Period { Today, Week, Month, All };
    // Which outcome the rows have; those under way show only with All.
    enum class Shown { All, Sent, NotSent, Unknown };

    using QAbstractTableModel::QAbstractTableModel;

    // The journal as read; `underWay`: the numbers of the messages the program sends now.
    void load(sending::JournalEntries entries, const QSet<quint64>& underWay);
    // What was appended to the file since; the rows keep their places and the one the grid
    // stands on stays its current row, wherever it moves to.
    void append(const QByteArray& bytes, const QSet<quint64>& underWay);
    // The rows from now on; a period counts whole days up to today.
    void setFilter(Period period, Shown shown);

    const sending::JournalEntries& entries() const { return messages; }
    // The messages of the rows, in row order.
    const QList<qint32>& rows() const { return shown; }
    sending::JournalEntry entry(int row) const;
    // How many messages went out before `before`, those under way left out.
    qsizetype countBefore(const QDateTime& before) const;
    // The rows as CSV (RFC 4180) in UTF-8 with a byte order mark, a heading row first.
    QByteArray csv() const;

    static QString heading(int column);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QList<qint32> filtered() const;
    bool passes(qsizetype message, qint64 from) const;

    sending::JournalEntries messages;
    QSet<quint64> sending;
    QList<qint32> shown;
    Period period = Period::All;
    Shown outcomes = Shown::All;
};
