#pragma once

#include "gateway/Inet.h"
#include "storage/GroupFile.h"

#include <QElapsedTimer>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <functional>

// Sends a group's message to its members one after another, each by the very request of a
// single send, and keeps the group file so that no member gets the message twice: before
// each request the file says it goes out, so that a member whose answer never came is
// never sent to again unless the user asks. The file is written and synced on a thread of its
// own, so that a slow disk never holds up the window: the request waits for it, the window not.
class GroupSender : public QObject
{
    Q_OBJECT

public:
    // What the user is told of a transfer that did not deliver.
    using Reason = std::function<QString(const gateway::TransferResult&)>;

    GroupSender(const QString& appDir, const QUrl& gatewayUrl, std::chrono::milliseconds timeout,
                const QString& trustedCertificates, Reason reason, QObject* parent);
    // What is on its way to the disk gets there first.
    ~GroupSender() override;

    const storage::Group& group() const { return members; }
    // Takes a group to show and send, while no run is under way.
    void setGroup(storage::Group group);

    // A run: `queue` in its order, each marked waiting. The group file is written whole
    // first; when it cannot be, nothing goes out and notStarted() tells why.
    void start(const QString& message, const QString& signature, const QList<qsizetype>& queue);
    // No request after the one under way, whose answer is waited for.
    void stop();
    bool isRunning() const { return running; }

    // The run's progress: members done and in all, and the time it has taken so far.
    qsizetype done() const { return position; }
    qsizetype total() const { return queue.size(); }
    std::chrono::milliseconds elapsed() const { return std::chrono::milliseconds(clock.elapsed()); }

    // Drops the group and its file; false, keeping them, when the file cannot be removed.
    bool forget();

signals:
    void notStarted(textfiles::FileStatus fileStatus);
    void memberChanged(qsizetype member);
    // The gateway asked to wait before `member` is asked again.
    void waitingForGateway(qsizetype member, int seconds);
    // The run is over: stopped by the user, or by a group file that could not be written
    // (not Ok); nothing more goes out.
    void finished(bool stopped, textfiles::FileStatus fileStatus);

private:
    // `work` on the disk's thread, after everything sent there before; then `then` here, with
    // what came of it.
    void onDisk(std::function<textfiles::FileStatus(storage::GroupJournal&)> work,
                std::function<void(textfiles::FileStatus)> then = {});
    void next();
    void post(const QByteArray& body);
    void concluded(const gateway::TransferResult& result);
    void conclude(storage::MemberState state, const QString& reason = {});
    void finish(textfiles::FileStatus status = textfiles::FileStatus::Ok);

    const QUrl gatewayUrl;
    const Reason reason;
    gateway::Inet* transfer;
    // Touched only on the disk's thread, or here while no run is under way.
    storage::GroupJournal journal;
    QThread diskThread;
    QObject disk;
    storage::Group members;
    QList<qsizetype> queue;
    qsizetype position = 0;
    bool running = false;
    bool stopping = false;
    QTimer retry;
    QElapsedTimer clock;
};
