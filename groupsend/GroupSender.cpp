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
}

void GroupSender::setGroup(Group group)
{
    if (!running)
        members = std::move(group);
}

FileStatus GroupSender::start(const QString& message, const QString& signature,
                              const QList<qsizetype>& queue)
{
    if (running)
        return FileStatus::Ok;
    members.message = message;
    members.signature = signature;
    for (const qsizetype member : queue) {
        members.states[member] = MemberState::Waiting;
        members.reasons.remove(member);
    }
    const FileStatus status = journal.begin(members);
    if (status != FileStatus::Ok)
        return status;
    this->queue = queue;
    position = 0;
    running = true;
    stopping = false;
    clock.start();
    for (const qsizetype member : queue)
        emit memberChanged(member);
    // Once the window has shown the run's start.
    QMetaObject::invokeMethod(this, &GroupSender::next, Qt::QueuedConnection);
    return FileStatus::Ok;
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
        if (const FileStatus status = journal.goingOut(member); status != FileStatus::Ok) {
            finish(status);
            return;
        }
        if (!gateway::postMessage(*transfer, gatewayUrl, *body)) {
            TransferResult refused;
            refused.detail = QStringLiteral("запрос не удалось начать");
            conclude(MemberState::NotSent, reason(refused));
            continue;
        }
        return;   // on in concluded()
    }
}

void GroupSender::concluded(const TransferResult& result)
{
    if (!running)
        return;
    const qsizetype member = queue.at(position);
    if (result.outcome == TransferResult::Outcome::Answered && result.status == tooManyRequests
        && result.retryAfterSeconds >= 0) {
        // Nothing was taken: the member waits, on the disk too, and is asked again.
        journal.noteWaiting(member);
        if (const FileStatus status = journal.flush(); status != FileStatus::Ok) {
            members.states[member] = MemberState::Unknown;
            emit memberChanged(member);
            finish(status);
            return;
        }
        if (stopping) {
            finish();
            return;
        }
        emit waitingForGateway(member, result.retryAfterSeconds);
        retry.start(std::chrono::seconds(qMax(1, result.retryAfterSeconds)));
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
    if (state == MemberState::Sent)
        journal.noteSent(member);
    else if (state == MemberState::NotSent)
        journal.noteNotSent(member, why);
    // Unknown: the file says so already.
    emit memberChanged(member);
}

void GroupSender::finish(FileStatus status)
{
    running = false;
    retry.stop();
    if (status == FileStatus::Ok) {
        status = journal.flush();
        // Every member's fate is known: the group is over and its file goes.
        if (status == FileStatus::Ok && !members.unfinished())
            status = journal.remove();
    }
    emit finished(stopping, status);
}

bool GroupSender::forget()
{
    if (running || journal.remove() != FileStatus::Ok)
        return false;
    members = {};
    return true;
}
