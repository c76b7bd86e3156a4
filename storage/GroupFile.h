#pragma once

#include "storage/BookLines.h"
#include "textfiles/TextFile.h"

#include <QHash>
#include <QList>
#include <QString>
#include <functional>

namespace storage {

// Where a member of a group send stands.
enum class MemberState : quint8 {
    Waiting,   // nothing has gone out to it, or the gateway asked to wait and took nothing
    Sent,      // the gateway took the message
    NotSent,   // the gateway refused it, or the request never went out whole
    Unknown,   // a request went out and no answer came: the gateway may have taken it
};

// One message to many subscribers: each member is its address-book line, as the book held it.
struct Group {
    QString message;
    QString signature;
    BookLines lines;
    QList<MemberState> states;
    QHash<qsizetype, QString> reasons;   // why, for the members not sent

    qsizetype size() const { return lines.size(); }
    // Some member is still waiting or its fate is unknown.
    bool unfinished() const;
};

QString groupFilePath(const QString& appDir);
// Whether there is a group file beside the program (to be read, it may still not be one).
bool groupFileExists(const QString& appDir);

// What makes a file that was read whole no group file.
enum class GroupFault : quint8 {
    None,
    NotAGroup,       // its first line is not a group file's: its head is damaged
    BadCount,        // the line that counts the members holds no number
    Empty,           // it counts no member at all
    Short,           // it ends before the lines it must hold (the members it counts)
};

struct GroupRead {
    textfiles::FileStatus status = textfiles::FileStatus::Ok;
    GroupFault fault = GroupFault::None;
    Group group;
    bool ok() const { return status == textfiles::FileStatus::Ok && fault == GroupFault::None; }
};
// The group of the file beside the program, read once, a piece at a time: Missing when there
// is none. A file whose head shows it is no group is refused before the rest is read.
// `goOn`, asked between the pieces, may end the reading (Cancelled).
GroupRead readGroup(const QString& appDir, const std::function<bool()>& goOn = {});
// The group file's bytes for `group`, every member's state included.
QByteArray groupFileBytes(const Group& group);
// Parses a group file's bytes.
GroupRead parseGroup(const QByteArray& bytes);

// A group file that cannot be read may still be the only record of who has the message: it
// goes out of a new group's way to a name of its own beside it, over nothing that is there
// (a symbolic link is moved itself). Missing when there is none; NotAFile, leaving it, when a
// folder or another object that is no file stands there.
struct SetAside {
    textfiles::FileStatus status = textfiles::FileStatus::Ok;
    QString path;   // its new name
};
SetAside setGroupFileAside(const QString& appDir);

// The group file as a group send goes on: it is written whole when a run starts, then each
// change is appended and synced to the disk before the program goes on, so that whatever
// stops the program (a kill, a power cut, a full disk) the file holds every member's fate.
// Every write goes through the file steps (textfiles::FileSteps).
class GroupJournal
{
public:
    explicit GroupJournal(const QString& appDir) : path(groupFilePath(appDir)) {}

    // Replaces the file with the whole group, synced; Unencodable when the texts hold a
    // character that Windows-1251 cannot store.
    textfiles::FileStatus begin(const Group& group);
    // What came of a member, kept until the next write.
    void noteSent(qsizetype member);
    void noteNotSent(qsizetype member, const QString& reason);
    void noteWaiting(qsizetype member);
    // Before a request to `member` goes out: the notes and the request, on the disk. Should
    // the program stop before the answer comes, the member reads back as unknown.
    textfiles::FileStatus goingOut(qsizetype member);
    // The notes, on the disk.
    textfiles::FileStatus flush();
    // The group is over: its file goes.
    textfiles::FileStatus remove();
    // Each member's state as the file holds it, read back.
    const QList<MemberState>& statesOnDisk() const { return written; }

private:
    struct Note {
        qsizetype member;
        MemberState state;
    };
    void note(char kind, qsizetype member, MemberState state, const QString& reason = {});
    textfiles::FileStatus append();

    const QString path;
    QByteArray notes;
    QList<Note> noted;
    QList<MemberState> written;
};

} // namespace storage
