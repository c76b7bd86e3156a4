#pragma once

#include "storage/BookLines.h"

#include <QAbstractTableModel>
#include <QList>

// The address book as the grid shows it: one row a subscriber with its running number, then
// one blank row, which is never a subscriber. Cells cannot be edited. A row is its line of the
// file, decoded only when it is shown.
class SubscriberTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    static constexpr int columns = 5;
    enum Column { Number, FirstName, LastName, MobilePhone, Email };

    using QAbstractTableModel::QAbstractTableModel;

    // The book as read, its rows numbered from 1.
    void load(const storage::BookLines& lines);
    // The book as saved: its first rows are the rows here, with their numbers, and
    // `appended` more follow, numbered on.
    void saved(const storage::BookLines& written, qsizetype appended);
    // Removes a subscriber's row; the others keep their numbers. False for the blank row.
    bool removeSubscriber(int row);
    bool isEmpty() const { return numbers.isEmpty(); }
    // The number of the last row, which is the largest; 0 for an empty book.
    int largestNumber() const { return numbers.isEmpty() ? 0 : numbers.last(); }
    const storage::BookLines& lines() const { return book; }
    // The phone on `row`; empty on the blank row.
    QString phone(int row) const;

    // The heading that stands above the column; the grid shows no header row of its own,
    // but a screen reader names the columns by it.
    static QString heading(int column);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    storage::BookLines book;
    QList<int> numbers;   // the row's number, kept when rows before it are deleted
};
