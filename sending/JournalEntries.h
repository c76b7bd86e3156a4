#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>

namespace sending {

// A message of the journal as it reads back.
struct JournalEntry {
    enum class Outcome { Sent, NotSent, Unknown, UnderWay };

    QDateTime sentAt;   // as written: local time, with its offset from UTC
    QString phone;
    QString name;
    QString message;
    QString signature;
    // A member of a group send: the group's start, its size and which member (from 1); a
    // single send has no start.
    QDateTime groupStart;
    qsizetype groupSize = 0;
    qsizetype member = 0;
    Outcome outcome = Outcome::Unknown;
    QString reason;       // why it was not sent, or may have been; what it waits for
    QDateTime endedAt;    // when its ending was known, if it was

    // "отправлено", "не отправлено", "неизвестно" or "отправляется".
    static QString outcomeWord(Outcome outcome);
    // The word, and after a colon the reason where there is one.
    QString outcomeText() const;
};

// The messages of a journal file, oldest first: the file's own bytes, with where each
// message's line and its last line stand in them and what became of it, so that a journal
// costs little more than its file. A line that ends no message it belongs to counts for
// nothing, and so does a last line without its line end.
class JournalEntries
{
public:
    // Called as a pass over a big journal goes on, with the bytes done so far and the whole.
    using Progress = std::function<void(qint64 done, qint64 total)>;

    // Takes the whole lines of `bytes`, which follow in the file what was taken before (first,
    // the file from its start); what follows the last line end is read again with what comes
    // after it.
    void append(QByteArray bytes, const Progress& progress = {});
    // How much of the file was taken: the next bytes follow this.
    qint64 taken() const { return total; }

    qsizetype size() const { return messages.size(); }
    // When it went out, in seconds since the epoch; the smallest number where the time is
    // unreadable.
    qint64 sentAt(qsizetype i) const { return messages.at(i).sentAt; }
    // The outcome, for which `underWay` holds the numbers of the messages this program is
    // sending now.
    JournalEntry::Outcome outcome(qsizetype i, const QSet<quint64>& underWay) const;
    JournalEntry entry(qsizetype i, const QSet<quint64>& underWay) const;
    // The fields of the message's line after its time, escaped as the file has them.
    QByteArrayView fieldsOf(qsizetype i) const;

private:
    enum class State : quint8 {
        Open,        // gone out, nothing since
        Waiting,     // the gateway asked to wait
        Sent,
        NotSent,
        Unknown,
        Abandoned,   // gone out, and its number went to another message: the program ended
        GaveUp,      // the gateway asked to wait, and its number went to another message
    };
    struct Message {
        qint64 line;   // where its line starts, counted over every buffer
        qint64 last;   // where the last line about it starts; -1: none
        qint64 sentAt;
        State state;
    };

    QByteArrayView lineAt(qint64 position) const;
    // The message of `number` that has not ended, or -1; and that it has.
    qsizetype openOf(quint64 number) const;
    void close(quint64 number);
    bool underWayNow(qsizetype i, const QSet<quint64>& underWay) const;

    QList<QByteArray> buffers;   // each of whole lines
    QList<qint64> bufferStarts;
    qint64 total = 0;
    QList<Message> messages;
    // A number's message, while it has not ended: the last one's apart from the others, as
    // its ending most often comes next.
    QHash<quint64, qsizetype> latest;
    quint64 lastNumber = 0;
    qsizetype lastOpen = -1;
};

} // namespace sending
