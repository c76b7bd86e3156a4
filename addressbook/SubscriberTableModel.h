#pragma once

#include "storage/Subscriber.h"

#include <QAbstractTableModel>
#include <QList>

// The address book as the grid shows it: one row a subscriber with its running number, then
// one blank row, which is never a subscriber. Cells cannot be edited.
class SubscriberTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    static constexpr int columns = 5;
    enum Column { Number, FirstName, LastName, MobilePhone, Email };

    using QAbstractTableModel::QAbstractTableModel;

    // Numbers the subscribers on from the last row's number.
    void append(const QList<storage::Subscriber>& subscribers);
    // Removes a subscriber's row; the others keep their numbers. False for the blank row.
    bool removeSubscriber(int row);
    bool isEmpty() const { return entries.isEmpty(); }
    // The number of the last row, which is the largest; 0 for an empty book.
    int largestNumber() const { return entries.isEmpty() ? 0 : entries.last().number; }
    QList<storage::Subscriber> subscribers() const;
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
    struct Entry {
        int number;
        storage::Subscriber subscriber;
    };
    QList<Entry> entries;
};
