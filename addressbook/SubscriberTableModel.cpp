/*
 * Keeps the book's lines together with a list of row numbers, one number for each line at the same
 * index. rowCount adds one blank row after them. data decodes a row's fields only when the grid
 * asks for a cell. load numbers the rows afresh, saved numbers appended rows on from the largest
 * number, and removeSubscriber drops a line together with its number.
 */
#include "addressbook/SubscriberTableModel.h"

#include "storage/Subscriber.h"
#include "textfiles/Ansi.h"

#include <numeric>

using storage::BookLines;
using storage::Subscriber;
namespace Ansi = textfiles::Ansi;


void SubscriberTableModel::load(const BookLines& lines)
{
    beginResetModel();
    book = lines;
    numbers.resize(lines.size());
    // Numbers the rows 1 to n.
    std::iota(numbers.begin(), numbers.end(), 1);
    endResetModel();
}

void SubscriberTableModel::saved(const BookLines& written, qsizetype appended)
{
    const int kept = int(numbers.size());
    // New rows go after the kept ones, e.g. with 10 kept and 2 appended, rows 10 and 11.
    if (appended > 0)
        beginInsertRows({}, kept, kept + int(appended) - 1);
    // The kept rows' lines are the same bytes, now in the file as written.
    book = written;
    // Numbering goes on from the largest number, not from the row count: with numbers 1, 2 and 5
    // left after deletions, two appended rows get 6 and 7.
    int number = largestNumber();
    for (qsizetype i = 0; i < appended; ++i)
        numbers.append(++number);
    if (appended > 0)
        endInsertRows();
}

bool SubscriberTableModel::removeSubscriber(int row)
{
    if (row < 0 || row >= numbers.size())
        return false;
    beginRemoveRows({}, row, row);
    // The line and its number are removed at the same index, so the two lists stay in step.
    book.remove(row);
    numbers.removeAt(row);
    endRemoveRows();
    return true;
}

QString SubscriberTableModel::phone(int row) const
{
    if (row < 0 || row >= numbers.size())
        return {};
    // Line fields start at the first name, so each model column is one more than its field:
    // MobilePhone - 1 is the phone's field.
    return Ansi::decode(Subscriber::fieldOf(book.line(row), MobilePhone - 1));
}

int SubscriberTableModel::rowCount(const QModelIndex& parent) const
{
    // The extra row is the blank one after the last subscriber.
    return parent.isValid() ? 0 : int(numbers.size()) + 1;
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
    // The blank row still gets an alignment but shows no text.
    if (role != Qt::DisplayRole || index.row() >= numbers.size())
        return {};
    if (column == Number)
        return QString::number(numbers.at(index.row()));
    return Subscriber::shownField(book.line(index.row()), column - 1);
}

Qt::ItemFlags SubscriberTableModel::flags(const QModelIndex&) const
{
    // No ItemIsEditable, so cells cannot be edited.
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}
