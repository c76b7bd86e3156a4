#pragma once

#include "gateway/Inet.h"
#include "storage/GroupFile.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

// Sends a group's message to its members one after another, each by the very request of a
// single send, and keeps the group file so that no member gets the message twice: before
// each request the file says it goes out, so that a member whose answer never came is
// never sent to again unless the user asks. The file is read, written and synced on a thread
// of its own, so that a big file or a slow disk never holds up the window: the request waits
// for the disk, the window not.
class GroupSender : public QObject
{
    Q_OBJECT

public:
    // What the user is told of a transfer that did not deliver.
    using Reason = std::function<QString(const gateway::TransferResult&)>;

    // How a run ended.
    enum class Ending {
        Done,          // every member of the run has had its request
        Stopped,       // by the user
        FileFailed,    // the group file could not be written: nothing more went out
        GatewayBusy,   // the gateway asked to wait longer than longestGatewayWait
    };
    Q_ENUM(Ending)

    // The longest the program waits when the gateway asks it to: a longer wait ends the run,
    // the members still waiting, for the user to go on with later.
    static constexpr std::chrono::seconds longestGatewayWait{3600};

    GroupSender(const QString& appDir, const QUrl& gatewayUrl, std::chrono::milliseconds timeout,
                const QString& trustedCertificates, Reason reason, QObject* parent);
    // Ends as the program does: nothing more goes out, and every fate known (an answer that
    // has come included) is on the disk before it returns.
    ~GroupSender() override;

    const storage::Group& group() const { return members; }
    // Takes a group to show and send, while no run is under way.
    void setGroup(storage::Group group);
    // Reads the group file; fileRead() tells what came of it. A file that is there but is no
    // group is first set aside, out of a new group's way.
    void readFile();

    // A run: `queue` in its order, each marked waiting. The group file is written whole
    // first; a group new to the file (`fresh`) first sets aside whatever file stands there.
    // When the file cannot be written, nothing goes out, the group is as before, and
    // notStarted() tells why.
    void start(const QString& message, const QString& signature, const QList<qsizetype>& queue,
               bool fresh);
    // No request after the one under way, whose answer is waited for.
    void stop();
    bool isRunning() const { return running; }

    // The run's progress: members done and in all, and the time it has taken so far.
    qsizetype done() const { return position; }
    qsizetype total() const { return queue.size(); }
    std::chrono::milliseconds elapsed() const { return std::chrono::milliseconds(clock.elapsed()); }
    // While the run waits for the gateway: how long the wait still lasts.
    std::optional<std::chrono::milliseconds> gatewayWaitLeft() const;
    // When the gateway takes requests again, by its word of the run's last wait.
    QDateTime gatewayReadyAt() const { return readyAt; }

    // Drops the group and its file; keeping them, returns why the file could not go.
    textfiles::FileStatus forget();

signals:
    // The group file read: its group, now this sender's, or why it is none; `aside`, where
    // such a file was set aside.
    void fileRead(const storage::GroupRead& read, const storage::SetAside& aside);
    // A run of a fresh group found a file in its place and set it aside, at `path`.
    void fileSetAside(const QString& path);
    void notStarted(textfiles::FileStatus fileStatus);
    void memberChanged(qsizetype member);
    // The gateway asked to wait before `member` is asked again.
    void waitingForGateway(qsizetype member, std::chrono::seconds wait);
    // The run is over; nothing more goes out. `fileStatus`: why the file failed, if it did.
    void finished(GroupSender::Ending ending, textfiles::FileStatus fileStatus);

private:
    // `work` on the disk's thread, after everything sent there before; then `then` here, with
    // what came of it.
    void onDisk(std::function<textfiles::FileStatus(storage::GroupJournal&)> work,
                std::function<void(textfiles::FileStatus)> then = {});
    void next();
    void post(const QByteArray& body);
    void concluded(const gateway::TransferResult& result);
    void waitForGateway(qsizetype member, int seconds);
    void conclude(storage::MemberState state, const QString& reason = {});
    void finish(Ending ending);
    // The file failed: the states become what the file says, and the run ends.
    void failed(textfiles::FileStatus status);

    const QString appDir;
    const QUrl gatewayUrl;
    const Reason reason;
    gateway::Inet* transfer;
    // Touched only on the disk's thread, or here while no run is under way.
    storage::GroupJournal journal;
    QThread diskThread;
    QObject disk;
    std::atomic<bool> ending = false;
    storage::Group members;
    QList<qsizetype> queue;
    qsizetype position = 0;
    bool running = false;
    bool stopping = false;
    QTimer retry;
    QDateTime readyAt;
    QElapsedTimer clock;
};
