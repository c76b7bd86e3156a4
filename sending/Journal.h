#pragma once

#include "textfiles/TextFile.h"

#include <QDateTime>
#include <QMutex>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

namespace sending {

// A message as it goes out.
struct Outgoing {
    QString phone;
    QString name;   // the subscriber's, where the address book knows the phone
    QString message;
    QString signature;
    // A member of a group send: the group's start and size, and which member it is (from 0).
    struct GroupMember {
        QDateTime start;
        qsizetype size = 0;
        qsizetype member = 0;
    };
    std::optional<GroupMember> group;
};

// How a message ended.
enum class Ending {
    Sent,      // the gateway took it
    NotSent,   // the gateway refused it, or the request never went out whole
    Unknown,   // the request went out and no answer came: the gateway may have taken it
};

QString journalFilePath(const QString& appDir);

struct JournalRead {
    textfiles::FileStatus status = textfiles::FileStatus::Ok;
    QByteArray bytes;
    // A clean-up that was cut short, put back before the reading.
    textfiles::TextFile::Recovery recovery = textfiles::TextFile::Recovery::None;
    quint64 fileId = 0;   // which file was read: another one has taken its place if this changes
};

// The journal of every message sent: a file beside the program that is only ever appended,
// this user's alone (mode 0600). A message's line stands in it, synced, before its request
// leaves; its ending is appended when it is known, so that whatever stops the program (a
// kill, a power cut, a full disk), no ending that reached the file is lost and none is made
// up: a message whose ending never reached it reads back as unknown. A failed write leaves
// nothing of its line. Its calls may come from any thread; they take their turns.
class Journal
{
public:
    using Clock = std::function<QDateTime()>;

    explicit Journal(const QString& appDir, Clock clock = &QDateTime::currentDateTime);

    const QString& path() const { return file; }

    // Before the request leaves: the message's line, and whatever was appended before it, on
    // the disk. `number` receives the message's number, for the lines that follow. On any
    // failure nothing of the line stays and the message must not go out; a full disk is
    // TooLarge.
    textfiles::FileStatus goingOut(const Outgoing& message, quint64& number);
    // Before the request goes out again, after the gateway asked to wait: on the disk.
    textfiles::FileStatus goingOutAgain(quint64 number);
    // The gateway asked to wait `seconds` and took nothing: no ending.
    textfiles::FileStatus waiting(quint64 number, int seconds);
    // How the message ended, and why where it was not sent.
    textfiles::FileStatus ended(quint64 number, Ending ending, const QString& why = {});
    // waiting() and ended() append at once, so that a kill loses nothing, and leave the sync
    // to the next goingOut(), or to this, for the last message before a pause.
    textfiles::FileStatus flush();

    // The messages of this journal that went out and have not ended.
    QSet<quint64> underWay() const;

    // The file whole, after putting back a clean-up that was cut short.
    JournalRead read(const textfiles::TextFile::ReadProgress& progress = {}) const;
    // What follows the first `from` bytes of the file `fileId`; Changed when another file has
    // taken its place or it is shorter.
    JournalRead readAfter(qint64 from, quint64 fileId) const;
    // Removes the messages that went out before `before`, all their lines, by rewriting the
    // file whole as a save does; the messages under way stay. `removed` receives how many went.
    textfiles::FileStatus removeBefore(const QDateTime& before, qsizetype* removed = nullptr);

private:
    // Appends `line` after the last whole line, synced or not.
    textfiles::FileStatus append(const QByteArray& line, bool sync);
    textfiles::FileStatus appendFor(quint64 number, char mark, const QList<QByteArray>& fields,
                                    bool sync);

    const QString file;
    const Clock clock;
    mutable QMutex state;
    QSet<quint64> open;   // under way
    bool unsynced = false;
};

} // namespace sending
