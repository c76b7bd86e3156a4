#include "groupsend/GroupSender.h"

#include "gateway/MessagePost.h"
#include "gateway/RequestBody.h"
#include "storage/Subscriber.h"
#include "textfiles/Ansi.h"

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
    , gatewayUrl(gatewayUrl)
    , reason(std::move(reason))
    , transfer(new gateway::Inet(this))
    , journal(appDir)
{
    gateway::prepareForGateway(*transfer, timeout, trustedCertificates);
    connect(transfer, &gateway::Inet::finished, this, &GroupSender::concluded);
    retry.setSingleShot(true);
    // Never before the time the gateway named: a coarse timer may fire 5 % early.
    retry.setTimerType(Qt::PreciseTimer);
    connect(&retry, &QTimer::timeout, this, &GroupSender::next);
    disk.moveToThread(&diskThread);
    diskThread.start();
}

GroupSender::~GroupSender()
{
    // Behind everything already sent there.
    QMetaObject::invokeMethod(&disk, [this] { diskThread.quit(); }, Qt::QueuedConnection);
    diskThread.wait();
}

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
    if (!running)
        members = std::move(group);
}

void GroupSender::start(const QString& message, const QString& signature,
                        const QList<qsizetype>& queue)
{
    if (running)
        return;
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
    clock.start();
    for (const qsizetype member : queue)
        emit memberChanged(member);
    onDisk([group = members](storage::GroupJournal& journal) { return journal.begin(group); },
           [this](FileStatus status) {
               if (status == FileStatus::Ok) {
                   next();
                   return;
               }
               running = false;
               emit notStarted(status);
           });
}

void GroupSender::stop()
{
    if (!running)
        return;
    stopping = true;
    // Waiting on the gateway's word, nothing is under way: the run ends now.
    if (retry.isActive()) {
        retry.stop();
        finish();
    }
}

void GroupSender::next()
{
    while (running) {
        if (stopping || position == queue.size()) {
            finish();
            return;
        }
        const qsizetype member = queue.at(position);
        const QByteArrayView line = members.lines.line(member);
        const QString phone = Ansi::decode(Subscriber::fieldOf(line, 2));
        // As the single send, which sends nothing with an empty field.
        if (phone.isEmpty()) {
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
                       finish(status);
               });
        return;   // on in post()
    }
}

void GroupSender::post(const QByteArray& body)
{
    if (gateway::postMessage(*transfer, gatewayUrl, body))
        return;   // on in concluded()
    TransferResult refused;
    refused.detail = QStringLiteral("запрос не удалось начать");
    conclude(MemberState::NotSent, reason(refused));
    next();
}

void GroupSender::concluded(const TransferResult& result)
{
    if (!running)
        return;
    const qsizetype member = queue.at(position);
    if (result.outcome == TransferResult::Outcome::Answered && result.status == tooManyRequests
        && result.retryAfterSeconds >= 0) {
        // Nothing was taken: the member waits, on the disk too, and is asked again.
        const int seconds = result.retryAfterSeconds;
        onDisk(
            [member](storage::GroupJournal& journal) {
                journal.noteWaiting(member);
                return journal.flush();
            },
            [this, member, seconds](FileStatus status) {
                if (status != FileStatus::Ok) {
                    members.states[member] = MemberState::Unknown;
                    emit memberChanged(member);
                    finish(status);
                } else if (stopping) {
                    finish();
                } else {
                    emit waitingForGateway(member, seconds);
                    retry.start(std::chrono::seconds(qMax(1, seconds)));
                }
            });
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

void GroupSender::conclude(MemberState state, const QString& why)
{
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

void GroupSender::finish(FileStatus status)
{
    retry.stop();
    const auto over = [this](FileStatus status) {
        running = false;
        emit finished(stopping, status);
    };
    if (status != FileStatus::Ok) {
        over(status);
        return;
    }
    // Every member's fate known, the group is over and its file goes.
    onDisk(
        [everyFateKnown = !members.unfinished()](storage::GroupJournal& journal) {
            const FileStatus status = journal.flush();
            return status == FileStatus::Ok && everyFateKnown ? journal.remove() : status;
        },
        over);
}

bool GroupSender::forget()
{
    if (running || journal.remove() != FileStatus::Ok)
        return false;
    members = {};
    return true;
}
