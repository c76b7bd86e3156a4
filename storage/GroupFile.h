#pragma once

#include "storage/BookLines.h"
#include "textfiles/TextFile.h"

#include <QHash>
#include <QList>
#include <QString>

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

struct GroupRead {
    textfiles::FileStatus status = textfiles::FileStatus::Ok;
    Group group;
};
// The group of the file beside the program; Missing when there is none.
GroupRead readGroup(const QString& appDir);
// The group file's bytes for `group`, every member's state included.
QByteArray groupFileBytes(const Group& group);
// Parses a group file's bytes; Short when they are not a group file.
GroupRead parseGroup(const QByteArray& bytes);

// The group file as a group send goes on: it is written whole when a run starts, then each
// change is appended and synced to the disk before the program goes on, so that whatever
// stops the program (a kill, a power cut, a full disk) the file holds every member's fate.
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

private:
    textfiles::FileStatus append(const QByteArray& bytes);

    const QString path;
    QByteArray notes;
};

} // namespace storage
