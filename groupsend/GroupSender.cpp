/*
 * Runs a group send on the window's thread while all file work runs on a second thread. next()
 * takes the member at `position`, has the disk note that its request goes out, and only then posts
 * it. The transfer's finished signal lands in concluded(), which records the member's fate through
 * conclude() and calls next() again. Each disk job goes to `disk` in the order sent, and its
 * result comes back queued here, so `members`, `position`, `running` and `stopping` are only
 * touched on this object's thread. A 429 answer with a retry time goes through waitForGateway()
 * and the `retry` timer back into next(), and finish() or failed() end the run.
 */
#include "groupsend/GroupSender.h"

#include "gateway/MessagePost.h"
#include "gateway/RequestBody.h"
#include "storage/Subscriber.h"
#include "textfiles/Ansi.h"

#include <QCoreApplication>

using gateway::TransferResult;
using storage::Group;
using storage::MemberState;
using storage::Subscriber;
using textfiles::FileStatus;
namespace Ansi = textfiles::Ansi;

namespace {

// Too many requests: the gateway took nothing and says when to ask again.
constexpr int tooManyRequests = 429;

} // namespace

GroupSender::GroupSender(const QString& appDir, const QUrl& gatewayUrl,
                         std::chrono::milliseconds timeout, const QString& trustedCertificates,
                         Reason reason, QObject* parent)
    : QObject(parent)
    , appDir(appDir)
    , gatewayUrl(gatewayUrl)
    , reason(std::move(reason))
    , transfer(new gateway::Inet(this))
    , journal(appDir)
{
    gateway::prepareForGateway(*transfer, timeout, trustedCertificates);
    connect(transfer, &gateway::Inet::finished, this, &GroupSender::concluded);
    // Single shot: each gateway wait starts the timer afresh, and a stop cancels it.
    retry.setSingleShot(true);
    // Never before the time the gateway named: a coarse timer may fire 5 % early.
    retry.setTimerType(Qt::PreciseTimer);
    // next() reads queue.at(position) again, and a waiting member never advanced `position`, so
    // the same member is asked again.
    connect(&retry, &QTimer::timeout, this, &GroupSender::next);
    // Lambdas invoked on `disk` now run on diskThread; `journal` is reached only from those
    // lambdas, or here while no run is under way.
    disk.moveToThread(&diskThread);
    diskThread.start();
}

GroupSender::~GroupSender()
{
    // The window that listens goes with it.
    blockSignals(true);
    // Read by readGroup's cancel callback on the disk thread, so a file read under way gives up
    // early.
    ending = true;
    if (running) {
        stopping = true;
        retry.stop();
        // An answer that has come and waits to be taken: its member's fate is known, and
        // with the run's end on its way to the disk.
        QCoreApplication::sendPostedEvents(transfer, QEvent::MetaCall);
    }
    // Behind everything already sent there.
    QMetaObject::invokeMethod(&disk, [this] { diskThread.quit(); }, Qt::QueuedConnection);
    // Returns once the disk thread has run everything queued before the quit, including the flush
    // that finish() queued while the answer above was handled.
    diskThread.wait();
}

// `status` is copied into the queued call, and `then` runs on this object's thread. With no
// `then`, the result is dropped. Jobs run in submission order because each one is queued to the
// same object.
void GroupSender::onDisk(std::function<FileStatus(storage::GroupJournal&)> work,
                         std::function<void(FileStatus)> then)
{
    QMetaObject::invokeMethod(
        &disk,
        [this, work = std::move(work), then = std::move(then)] {
            const FileStatus status = work(journal);
            if (then)
                QMetaObject::invokeMethod(this, [then, status] { then(status); },
                                          Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void GroupSender::setGroup(Group group)
{
    // While a run is under way the call is ignored, so a run's group is never swapped under it.
    if (!running)
        members = std::move(group);
}

void GroupSender::readFile()
{
    QMetaObject::invokeMethod(
        &disk,
        [this] {
            const storage::GroupRead read = storage::readGroup(appDir, [this] { return !ending; });
            storage::SetAside aside;
            // A file is set aside only when it exists, is a file, was read to the end and is still
            // no group; a missing file or a cancelled read leaves the disk as it is.
            if (!read.ok() && read.status != FileStatus::Missing
                && read.status != FileStatus::NotAFile && read.status != FileStatus::Cancelled)
                aside = storage::setGroupFileAside(appDir);
            QMetaObject::invokeMethod(
                this,
                [this, read, aside] {
                    // A read that lands during a run is still reported, but it does not replace
                    // the group being sent.
                    if (read.ok() && !running)
                        members = read.group;
                    emit fileRead(read, aside);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void GroupSender::start(const QString& message, const QString& signature,
                        const QList<qsizetype>& queue, bool fresh)
{
    if (running)
        return;
    // Kept so that a run the file refuses can give the window back the group as it was.
    Group before = members;
    members.message = message;
    members.signature = signature;
    for (const qsizetype member : queue) {
        members.states[member] = MemberState::Waiting;
        members.reasons.remove(member);
    }
    this->queue = queue;
    position = 0;
    running = true;
    stopping = false;
    readyAt = {};
    clock.start();
    for (const qsizetype member : queue)
        emit memberChanged(member);
    onDisk(
        [this, fresh, group = members](storage::GroupJournal& journal) {
            if (fresh) {
                const storage::SetAside aside = storage::setGroupFileAside(appDir);
                // Missing means there was nothing to move; any other failure stops the run before
                // anything is written.
                if (aside.status == FileStatus::Ok)
                    emit fileSetAside(aside.path);
                else if (aside.status != FileStatus::Missing)
                    return aside.status;
            }
            return journal.begin(group);
        },
        [this, before = std::move(before)](FileStatus status) {
            if (status == FileStatus::Ok) {
                next();
                return;
            }
            // The file is as it was, and so is the group.
            members = before;
            running = false;
            emit notStarted(status);
        });
}

// With a request in flight, only `stopping` is set: concluded() records that member and next()
// then ends the run as Stopped. A pending disk write before a gateway wait checks `stopping`
// itself.
void GroupSender::stop()
{
    if (!running)
        return;
    stopping = true;
    // Waiting on the gateway's word, nothing is under way: the run ends now.
    if (retry.isActive()) {
        retry.stop();
        finish(Ending::Stopped);
    }
}

std::optional<std::chrono::milliseconds> GroupSender::gatewayWaitLeft() const
{
    if (!retry.isActive())
        return std::nullopt;
    return std::chrono::milliseconds(retry.remainingTime());
}

void GroupSender::next()
{
    while (running) {
        // Example: with a queue of 3, once `position` reaches 3 the run ends as Done, unless a
        // stop came first.
        if (stopping || position == queue.size()) {
            finish(stopping ? Ending::Stopped : Ending::Done);
            return;
        }
        const qsizetype member = queue.at(position);
        // Field 2 of the member's book line is taken as the phone number.
        const QByteArrayView line = members.lines.line(member);
        const QString phone = Ansi::decode(Subscriber::fieldOf(line, 2));
        // As the single send, which sends nothing with an empty field.
        if (phone.isEmpty()) {
            // This member and the next case are concluded without a request or a goingOut note,
            // and the loop moves straight on to the next member.
            conclude(MemberState::NotSent, QStringLiteral("У абонента нет номера телефона."));
            continue;
        }
        const std::optional<QByteArray> body = gateway::requestBody(phone, members.message,
                                                                    members.signature);
        if (!body) {
            conclude(MemberState::NotSent,
                     QStringLiteral("Номер содержит символы, которые нельзя передать в "
                                    "кодировке Windows-1251."));
            continue;
        }
        // The request waits until the disk says it goes out; the window does not.
        onDisk([member](storage::GroupJournal& journal) { return journal.goingOut(member); },
               [this, body = *body](FileStatus status) {
                   if (status == FileStatus::Ok)
                       post(body);
                   else
                       failed(status);
               });
        // Control goes on in the disk callback, which posts the request only after the file says
        // it goes out, or calls failed().
        return;   // on in post()
    }
}

void GroupSender::post(const QByteArray& body)
{
    if (gateway::postMessage(*transfer, gatewayUrl, body))
        return;   // on in concluded()
    // A request that never started gets a result holding only a detail, so `reason` words it like
    // any other failure.
    TransferResult refused;
    refused.detail = QStringLiteral("запрос не удалось начать");
    conclude(MemberState::NotSent, reason(refused));
    next();
}

void GroupSender::concluded(const TransferResult& result)
{
    // An answer arriving after failed() or finish() has ended the run is ignored.
    if (!running)
        return;
    if (result.outcome == TransferResult::Outcome::Answered && result.status == tooManyRequests
        && result.retryAfterSeconds >= 0) {
        // `position` is not advanced: the same member waits and is asked again.
        waitForGateway(queue.at(position), result.retryAfterSeconds);
        return;
    }
    if (result.accepted())
        conclude(MemberState::Sent);
    else if (result.outcome != TransferResult::Outcome::Answered && result.requestSent)
        conclude(MemberState::Unknown, reason(result));
    else
        conclude(MemberState::NotSent, reason(result));
    next();
}

void GroupSender::waitForGateway(qsizetype member, int seconds)
{
    // Example: a Retry-After of 120 seconds sets readyAt to two minutes from now, for the window
    // to show.
    readyAt = QDateTime::currentDateTime().addSecs(seconds);
    // Nothing was taken: the member waits, on the disk too, and is asked again.
    onDisk(
        [member](storage::GroupJournal& journal) {
            journal.noteWaiting(member);
            return journal.flush();
        },
        [this, member, seconds](FileStatus status) {
            if (status != FileStatus::Ok) {
                failed(status);
            } else if (seconds > longestGatewayWait.count()) {
                finish(Ending::GatewayBusy);
            } else if (stopping) {
                finish(Ending::Stopped);
            } else {
                // Asked again at once, a gateway that names no time would be asked without end.
                retry.start(std::chrono::seconds(qMax(1, seconds)));
                emit waitingForGateway(member, std::chrono::seconds(seconds));
            }
        });
}

void GroupSender::conclude(MemberState state, const QString& why)
{
    // The only place `position` advances, so done() counts the members whose fate is set.
    const qsizetype member = queue.at(position++);
    members.states[member] = state;
    if (why.isEmpty())
        members.reasons.remove(member);
    else
        members.reasons[member] = why;
    // Kept with the next write; Unknown: the file says so already.
    if (state == MemberState::Sent)
        onDisk([member](storage::GroupJournal& journal) {
            journal.noteSent(member);
            return FileStatus::Ok;
        });
    else if (state == MemberState::NotSent)
        onDisk([member, why](storage::GroupJournal& journal) {
            journal.noteNotSent(member, why);
            return FileStatus::Ok;
        });
    emit memberChanged(member);
}

void GroupSender::finish(Ending ending)
{
    retry.stop();
    // Every member's fate known, the group is over and its file goes.
    onDisk(
        [everyFateKnown = !members.unfinished()](storage::GroupJournal& journal) {
            const FileStatus status = journal.flush();
            return status == FileStatus::Ok && everyFateKnown ? journal.remove() : status;
        },
        [this, ending](FileStatus status) {
            // A failed flush or remove is reported as FileFailed through failed(), never as the
            // run's own ending.
            if (status != FileStatus::Ok) {
                failed(status);
                return;
            }
            running = false;
            emit finished(ending, status);
        });
}

void GroupSender::failed(FileStatus status)
{
    retry.stop();
    // A first hop to the disk thread runs after every job already queued there, so statesOnDisk()
    // includes the last note made. A second hop brings the copy back here.
    QMetaObject::invokeMethod(
        &disk,
        [this, status] {
            QMetaObject::invokeMethod(
                this,
                [this, status, onDisk = journal.statesOnDisk()] {
                    for (qsizetype i = 0; i < onDisk.size(); ++i) {
                        // Only members whose state differs from the file are changed and
                        // announced; the disk's word wins over what was shown.
                        if (members.states.at(i) == onDisk.at(i))
                            continue;
                        members.states[i] = onDisk.at(i);
                        if (onDisk.at(i) == MemberState::Unknown)
                            members.reasons[i] = QStringLiteral("ответ шлюза получен, но "
                                                                "записать его в файл рассылки "
                                                                "не удалось.");
                        else
                            members.reasons.remove(i);
                        emit memberChanged(i);
                    }
                    running = false;
                    emit finished(Ending::FileFailed, status);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

FileStatus GroupSender::forget()
{
    // Called on this thread directly, which is allowed only while no run is under way. The group
    // is cleared only once its file is gone.
    const FileStatus status = journal.remove();
    if (status == FileStatus::Ok)
        members = {};
    return status;
}
