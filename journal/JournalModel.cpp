/*
 * Presents the sending journal as a table. `shown` maps each visible row to a message index,
 * highest index first, picked by the period and outcome filters. A message's outcome depends on
 * `sending`, the set of messages still under way. load() and setFilter() rebuild the rows with a
 * reset, while append() keeps persistent indexes, such as the selection, on the same messages.
 * data() serves five columns plus the full details as a tool tip and an accessible description,
 * and csv() exports the shown rows with every field.
 */
#include "journal/JournalModel.h"

#include <QDate>
#include <QStringList>

#include <limits>

using sending::JournalEntry;
using Outcome = sending::JournalEntry::Outcome;

namespace {

const QString shownTime = QStringLiteral("dd.MM.yyyy HH:mm:ss");

// Example: an offset of -12600 seconds is 210 minutes, giving "UTC-03:30"; an offset of 19800
// seconds gives "UTC+05:30".
QString zoneOf(const QDateTime& time)
{
    const int offset = time.offsetFromUtc();
    const int minutes = qAbs(offset) / 60;
    return QStringLiteral("UTC%1%2:%3")
        .arg(QChar(offset < 0 ? u'-' : u'+'))
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// The message on one line, as far as a cell shows it.
QString startOf(const QString& message)
{
    constexpr int shownLength = 200;
    // Cut before the line breaks are replaced, so the length test below still compares against the
    // full message.
    QString line = message.left(shownLength);
    // A CRLF pair becomes one space, not two, because it is replaced before lone CR and LF.
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    line.replace(u'\r', u' ');
    line.replace(u'\n', u' ');
    return message.size() > shownLength ? line + u'…' : line;
}

// Everything the journal knows of a message, for its tool tip and a screen reader.
QString details(const JournalEntry& e)
{
    QStringList lines;
    lines << QStringLiteral("Время: %1, %2").arg(e.sentAt.toString(shownTime), zoneOf(e.sentAt));
    // The name in brackets appears only when the journal has one.
    lines << (e.name.isEmpty() ? QStringLiteral("Кому: %1").arg(e.phone)
                               : QStringLiteral("Кому: %1 (%2)").arg(e.phone, e.name));
    QString outcome = QStringLiteral("Итог: ") + e.outcomeText();
    if (e.endedAt.isValid())
        outcome += QStringLiteral(" (%1)").arg(e.endedAt.toString(shownTime));
    lines << outcome;
    if (e.groupStart.isValid()) {
        lines << QStringLiteral("Рассылка от %1: абонент %2 из %3")
                     .arg(e.groupStart.toString(shownTime))
                     .arg(e.member)
                     .arg(e.groupSize);
    }
    lines << QStringLiteral("Подпись: ") + e.signature;
    lines << QStringLiteral("Сообщение: ") + e.message;
    return lines.join(u'\n');
}

// A field of RFC 4180: quoted where it holds a comma, a quote or a line break.
QString csvField(const QString& text)
{
    // Example: He said "hi" becomes "He said ""hi""", with its quotes doubled and the whole field
    // quoted.
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\r')
        && !text.contains(u'\n'))
        return text;
    QString quoted = text;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

} // namespace

void JournalModel::load(sending::JournalEntries entries, const QSet<quint64>& underWay)
{
    beginResetModel();
    messages = std::move(entries);
    sending = underWay;
    shown = filtered();
    endResetModel();
}

void JournalModel::append(const QByteArray& bytes, const QSet<quint64>& underWay)
{
    emit layoutAboutToBeChanged();
    // The selection and any other persistent index are re-pointed by message, since each row's
    // message may shift.
    const QModelIndexList before = persistentIndexList();
    QList<qint32> kept;
    for (const QModelIndex& index : before)
        kept.append(index.isValid() ? shown.at(index.row()) : -1);
    messages.append(bytes);
    sending = underWay;
    shown = filtered();
    QModelIndexList after;
    for (qsizetype i = 0; i < before.size(); ++i) {
        // Example: shown was [9,8,7] and an index sat on row 1, message 8. Two new passing
        // messages make it [11,10,9,8,7], and the index moves to row 3. A message that no longer
        // passes, for instance one no longer under way, gets an invalid index.
        const qsizetype row = shown.indexOf(kept.at(i));
        after.append(kept.at(i) >= 0 && row >= 0 ? index(int(row), before.at(i).column())
                                                 : QModelIndex());
    }
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

void JournalModel::setFilter(Period p, Shown s)
{
    beginResetModel();
    period = p;
    outcomes = s;
    shown = filtered();
    endResetModel();
}

bool JournalModel::passes(qsizetype message, qint64 from) const
{
    if (messages.sentAt(message) < from)
        return false;
    switch (outcomes) {
    case Shown::All:
        return true;
    case Shown::Sent:
        return messages.outcome(message, sending) == Outcome::Sent;
    case Shown::NotSent:
        return messages.outcome(message, sending) == Outcome::NotSent;
    case Shown::Unknown:
        return messages.outcome(message, sending) == Outcome::Unknown;
    }
    return false;
}

QList<qint32> JournalModel::filtered() const
{
    qint64 from = std::numeric_limits<qint64>::min();
    const QDate today = QDate::currentDate();
    // Week covers today and the six days before it, and Month covers thirty days, each counted
    // from midnight. Any other period leaves `from` at its minimum, so every message passes the
    // date test.
    if (period == Period::Today)
        from = today.startOfDay().toSecsSinceEpoch();
    else if (period == Period::Week)
        from = today.addDays(-6).startOfDay().toSecsSinceEpoch();
    else if (period == Period::Month)
        from = today.addDays(-29).startOfDay().toSecsSinceEpoch();
    QList<qint32> rows;
    rows.reserve(messages.size());
    // Walked from the last index down, so later entries come first.
    for (qsizetype m = messages.size() - 1; m >= 0; --m) {
        if (passes(m, from))
            rows.append(qint32(m));
    }
    // Frees the room reserved for messages the filter left out.
    rows.squeeze();
    return rows;
}

JournalEntry JournalModel::entry(int row) const
{
    return messages.entry(shown.at(row), sending);
}

qsizetype JournalModel::countBefore(const QDateTime& before) const
{
    // Counts over all messages, whatever the filter shows, skipping those still under way.
    const qint64 cutoff = before.toSecsSinceEpoch();
    qsizetype count = 0;
    for (qsizetype m = 0; m < messages.size(); ++m) {
        if (messages.sentAt(m) < cutoff && messages.outcome(m, sending) != Outcome::UnderWay)
            ++count;
    }
    return count;
}

QByteArray JournalModel::csv() const
{
    const QStringList head{QStringLiteral("Время"),      QStringLiteral("Часовой пояс"),
                           QStringLiteral("Телефон"),    QStringLiteral("Имя"),
                           QStringLiteral("Итог"),       QStringLiteral("Причина"),
                           QStringLiteral("Время итога"), QStringLiteral("Сообщение"),
                           QStringLiteral("Подпись"),    QStringLiteral("Рассылка"),
                           QStringLiteral("Абонентов в рассылке"),
                           QStringLiteral("Номер в рассылке")};
    // The UTF-8 byte order mark, so that readers that look for it take the file as UTF-8.
    QByteArray out("\xEF\xBB\xBF");
    const auto row = [&out](const QStringList& fields) {
        QStringList quoted;
        for (const QString& f : fields)
            quoted.append(csvField(f));
        // CRLF line ends, as RFC 4180 writes them.
        out += quoted.join(u',').toUtf8() + "\r\n";
    };
    row(head);
    // Only the rows the filter shows are exported, in their shown order.
    for (qsizetype r = 0; r < shown.size(); ++r) {
        const JournalEntry e = entry(int(r));
        const bool group = e.groupStart.isValid();
        row({e.sentAt.toString(shownTime), zoneOf(e.sentAt), e.phone, e.name,
             JournalEntry::outcomeWord(e.outcome), e.reason,
             e.endedAt.isValid() ? e.endedAt.toString(shownTime) : QString(), e.message,
             e.signature, group ? e.groupStart.toString(shownTime) : QString(),
             group ? QString::number(e.groupSize) : QString(),
             group ? QString::number(e.member) : QString()});
    }
    return out;
}

QString JournalModel::heading(int column)
{
    // Indexed by column, so `column` must be in 0..columns-1; headerData() checks this before
    // calling.
    static const char16_t* const texts[columns] = {u"Время", u"Телефон", u"Имя", u"Итог",
                                                   u"Сообщение"};
    return QString::fromUtf16(texts[column]);
}

int JournalModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(shown.size());
}

int JournalModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columns;
}

QVariant JournalModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0
        && section < columns)
        return heading(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

QVariant JournalModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= shown.size())
        return {};
    if (role == Qt::ToolTipRole) {
        // The details are HTML-escaped inside a pre-wrap block, so the message is shown as text
        // with its line breaks kept.
        return QStringLiteral("<div style=\"white-space:pre-wrap\">%1</div>")
            .arg(details(entry(index.row())).toHtmlEscaped());
    }
    if (role == Qt::AccessibleDescriptionRole)
        return details(entry(index.row()));
    if (role != Qt::DisplayRole)
        return {};
    const JournalEntry e = entry(index.row());
    switch (index.column()) {
    case Time:
        return e.sentAt.toString(shownTime);
    case Phone:
        return e.phone;
    case Name:
        return e.name;
    case Result:
        return JournalEntry::outcomeWord(e.outcome);
    case Message:
        return startOf(e.message);
    }
    return {};
}
