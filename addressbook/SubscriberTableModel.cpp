#include "addressbook/SubscriberTableModel.h"

using storage::Subscriber;

void SubscriberTableModel::append(const QList<Subscriber>& subscribers)
{
    if (subscribers.isEmpty())
        return;
    int number = largestNumber();
    const int first = int(entries.size());
    beginInsertRows({}, first, first + int(subscribers.size()) - 1);
    entries.reserve(entries.size() + subscribers.size());
    for (const Subscriber& s : subscribers)
        entries.append({++number, s});
    endInsertRows();
}

bool SubscriberTableModel::removeSubscriber(int row)
{
    if (row < 0 || row >= entries.size())
        return false;
    beginRemoveRows({}, row, row);
    entries.removeAt(row);
    endRemoveRows();
    return true;
}

QList<Subscriber> SubscriberTableModel::subscribers() const
{
    QList<Subscriber> out;
    out.reserve(entries.size());
    for (const Entry& e : entries)
        out.append(e.subscriber);
    return out;
}

QString SubscriberTableModel::phone(int row) const
{
    return row >= 0 && row < entries.size() ? entries.at(row).subscriber.MobilePhone : QString();
}

int SubscriberTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(entries.size()) + 1;
}

int SubscriberTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columns;
}

QString SubscriberTableModel::heading(int column)
{
    static const char16_t* const texts[columns] = {u"№", u"Имя", u"Фамилия", u"Сотовый телефон",
                                                   u"E-mail адрес"};
    return QString::fromUtf16(texts[column]);
}

QVariant SubscriberTableModel::headerData(int section, Qt::Orientation orientation,
                                          int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0
        && section < columns)
        return heading(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

QVariant SubscriberTableModel::data(const QModelIndex& index, int role) const
{
    const int column = index.column();
    if (role == Qt::TextAlignmentRole) {
        const bool centred = column == Number || column == MobilePhone;
        return int(centred ? Qt::AlignHCenter | Qt::AlignTop : Qt::AlignLeft | Qt::AlignVCenter);
    }
    if (role != Qt::DisplayRole || index.row() >= entries.size())
        return {};
    const Entry& e = entries.at(index.row());
    switch (column) {
    case Number:
        return QString::number(e.number);
    case FirstName:
        return e.subscriber.FirstName;
    case LastName:
        return e.subscriber.LastName;
    case MobilePhone:
        return e.subscriber.MobilePhone;
    case Email:
        return e.subscriber.Email;
    }
    return {};
}

Qt::ItemFlags SubscriberTableModel::flags(const QModelIndex&) const
{
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}
