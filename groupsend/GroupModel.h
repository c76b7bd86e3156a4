#pragma once

#include "storage/BookLines.h"
#include "storage/GroupFile.h"

#include <QAbstractTableModel>
#include <QList>

// The subscribers of a group send, a check box each: while choosing, the address book's
// rows; once the group is made, its members with where each stands, in a copy of its own
// (the lines' bytes shared), so that whatever becomes of the sender's group meanwhile the
// rows stay readable. A row is its line of the book, decoded only when it is shown.
class GroupModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    static constexpr int columns = 5;
    enum Column { Number, FirstName, LastName, MobilePhone, State };

    using QAbstractTableModel::QAbstractTableModel;

    // The book's rows to choose from, none chosen.
    void choose(const storage::BookLines& lines);
    // A group's members, shown with their states; chosen: those waiting.
    void show(const storage::Group& group);
    bool showsGroup() const { return shown; }
    const storage::BookLines& lines() const { return group.lines; }

    // The chosen rows in order; only those a press may send to (none sent already).
    QList<qsizetype> chosenRows() const;
    qsizetype chosenCount() const { return chosen; }
    bool isChosen(qsizetype row) const { return marks.at(row); }
    bool canChoose(qsizetype row) const;
    void setChosen(qsizetype row, bool on);
    void setAllChosen(bool on);
    // Exactly `rows` chosen, of those that may be.
    void setChosenRows(const QList<qsizetype>& rows);
    // A member's state changed.
    void setState(qsizetype row, storage::MemberState state, const QString& reason);

    static QString heading(int column);
    // What the state column says of a member.
    static QString stateText(storage::MemberState state, const QString& reason);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

signals:
    void chosenChanged(qsizetype count);

private:
    void marksChanged();

    // While choosing, the book's lines alone.
    storage::Group group;
    bool shown = false;
    QList<bool> marks;
    qsizetype chosen = 0;
};
