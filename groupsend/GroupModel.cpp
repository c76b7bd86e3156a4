/*
 * Keeps a table of subscribers with one check mark per row, in two modes: choose() loads the
 * book's lines with nothing marked, and show() loads a made group and marks those still waiting.
 * The marks list and the chosen count are kept in step by every setter, and each setter ends by
 * emitting chosenChanged, except setState, which emits it only when it unmarks a row. Views learn
 * of mark changes through dataChanged on the Number column's check state. While a group is shown,
 * sent rows can't be marked, and setState unmarks a row whose state leaves Waiting.
 */
#include "groupsend/GroupModel.h"

#include "storage/Subscriber.h"

using storage::BookLines;
using storage::Group;
using storage::MemberState;
using storage::Subscriber;

// Resets the whole model so views drop the old rows. Clearing the group first keeps the states and
// reasons of a shown group from outliving it. Marks get one false per line, and rowCount follows
// the size of marks.
void GroupModel::choose(const BookLines& lines)
{
    beginResetModel();
    group = {};
    group.lines = lines;
    shown = false;
    marks.fill(false, lines.size());
    chosen = 0;
    endResetModel();
    emit chosenChanged(chosen);
}

// Marks exactly the members in Waiting: states Sent, Waiting, Unknown, Waiting give marks false,
// true, false, true and a count of 2.
void GroupModel::show(const Group& shownGroup)
{
    beginResetModel();
    group = shownGroup;
    shown = true;
    marks.fill(false, group.size());
    chosen = 0;
    for (qsizetype i = 0; i < group.size(); ++i) {
        if (group.states.at(i) == MemberState::Waiting) {
            marks[i] = true;
            ++chosen;
        }
    }
    endResetModel();
    emit chosenChanged(chosen);
}

QList<qsizetype> GroupModel::chosenRows() const
{
    // Rows come out ascending because marks are walked in order; the reserve is exact while chosen
    // equals the number of true marks.
    QList<qsizetype> rows;
    rows.reserve(chosen);
    for (qsizetype i = 0; i < marks.size(); ++i) {
        if (marks.at(i))
            rows.append(i);
    }
    return rows;
}

bool GroupModel::canChoose(qsizetype row) const
{
    // Every row may be marked while choosing; in a shown group only rows not yet Sent may be, and
    // row must then index into the states.
    return !shown || group.states.at(row) != MemberState::Sent;
}

void GroupModel::setChosen(qsizetype row, bool on)
{
    // Out-of-range rows, changes that change nothing, and marks on rows that can't be chosen are
    // ignored, so no row is counted twice. Unmarking is allowed even where canChoose is false.
    if (row < 0 || row >= marks.size() || marks.at(row) == on || (on && !canChoose(row)))
        return;
    marks[row] = on;
    chosen += on ? 1 : -1;
    // Only the Number cell carries the check box, so only it is refreshed.
    const QModelIndex cell = index(int(row), Number);
    emit dataChanged(cell, cell, {Qt::CheckStateRole});
    emit chosenChanged(chosen);
}

void GroupModel::setAllChosen(bool on)
{
    // The count is rebuilt from zero rather than adjusted, so rows that can't be chosen end up
    // unmarked even when on is true.
    chosen = 0;
    for (qsizetype i = 0; i < marks.size(); ++i) {
        marks[i] = on && canChoose(i);
        chosen += marks[i];
    }
    marksChanged();
}

void GroupModel::setChosenRows(const QList<qsizetype>& rows)
{
    // A row listed twice counts once because a marked row is skipped. Every row given must lie
    // within the model.
    marks.fill(false);
    chosen = 0;
    for (const qsizetype row : rows) {
        if (!marks.at(row) && canChoose(row)) {
            marks[row] = true;
            ++chosen;
        }
    }
    marksChanged();
}

void GroupModel::marksChanged()
{
    // The whole Number column is refreshed at once. An empty model only emits the count, since
    // there is no first or last row to name.
    if (!marks.isEmpty())
        emit dataChanged(index(0, Number), index(int(marks.size()) - 1, Number), {Qt::CheckStateRole});
    emit chosenChanged(chosen);
}

void GroupModel::setState(qsizetype row, MemberState state, const QString& reason)
{
    group.states[row] = state;
    // An empty reason removes the entry, so reasons.value(row) gives an empty string again.
    if (reason.isEmpty())
        group.reasons.remove(row);
    else
        group.reasons[row] = reason;
    // A member that went out, or whose fate is unknown, is sent again only when chosen anew.
    if (marks.at(row) && state != MemberState::Waiting) {
        marks[row] = false;
        --chosen;
        emit chosenChanged(chosen);
    }
    // Refreshes the row from Number to State: the check box, whose flags depend on the state, and
    // the state text both change.
    emit dataChanged(index(int(row), Number), index(int(row), State));
}

QString GroupModel::heading(int column)
{
    static const char16_t* const texts[columns] = {u"№", u"Имя", u"Фамилия", u"Сотовый телефон",
                                                   u"Состояние"};
    // There is one text per column; column must lie in 0 to columns-1, which headerData checks
    // before calling.
    return QString::fromUtf16(texts[column]);
}

QString GroupModel::stateText(MemberState state, const QString& reason)
{
    // After the colon the reason goes on the sentence: its first letter is small, unless
    // it begins a word in capitals ("HTTPS").
    QString after = reason;
    // "Timeout" becomes "timeout", while "HTTPS error" stays as it is; a one-letter reason is left
    // alone.
    if (after.size() > 1 && !after.at(1).isUpper())
        after[0] = after.at(0).toLower();
    switch (state) {
    case MemberState::Waiting:
        return QStringLiteral("ожидает");
    case MemberState::Sent:
        return QStringLiteral("отправлено");
    case MemberState::NotSent:
        return QStringLiteral("не отправлено: %1").arg(after);
    // Only Unknown has a text of its own for an empty reason; NotSent puts the reason in as given.
    case MemberState::Unknown:
        return QStringLiteral("неизвестно: %1").arg(
            after.isEmpty() ? QStringLiteral("ответ шлюза не получен.") : after);
    }
    // Reached only for a value outside the enumerators.
    return {};
}

int GroupModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(marks.size());
}

int GroupModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columns;
}

QVariant GroupModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0
        && section < columns)
        return heading(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

QVariant GroupModel::data(const QModelIndex& index, int role) const
{
    const int row = index.row();
    const int column = index.column();
    if (column == Number && role == Qt::CheckStateRole)
        return canChoose(row) ? (marks.at(row) ? Qt::Checked : Qt::Unchecked) : QVariant();
    if (role == Qt::TextAlignmentRole) {
        const bool centred = column == Number || column == MobilePhone;
        return int(centred ? Qt::AlignHCenter | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter);
    }
    // Beyond this point only display text is given, plus the State column's tooltip, which repeats
    // its text.
    if (role != Qt::DisplayRole && !(role == Qt::ToolTipRole && column == State))
        return {};
    if (column == Number)
        return QString::number(row + 1);
    if (column == State) {
        // While choosing, the state column stays blank.
        if (!shown)
            return {};
        return stateText(group.states.at(row), group.reasons.value(row));
    }
    // Columns 1 to 3 map to the line's shown fields 0 to 2, taken from the book line on each call
    // rather than stored.
    return Subscriber::shownField(lines().line(row), column - 1);
}

Qt::ItemFlags GroupModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    // A check box only where canChoose holds, so sent members can't be toggled from the view.
    if (index.column() == Number && canChoose(index.row()))
        f |= Qt::ItemIsUserCheckable;
    return f;
}

bool GroupModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::CheckStateRole || index.column() != Number)
        return false;
    // True is returned even when setChosen ignored the change.
    setChosen(index.row(), value.toInt() == Qt::Checked);
    return true;
}
