#pragma once

#include "gateway/Inet.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <chrono>

// The states of the main window's status line.
enum class StatusLine { Idle, Sending, Sent, NotSent };

// Sends one message to the gateway and goes through the status line's states: sending, then
// sent or not sent for a 3-s pause, then idle. It knows no window: each change of state is
// reported, and so are how the transfer ended and a delivery, just before the state returns
// to idle.
class MessageSender : public QObject
{
    Q_OBJECT

public:
    // The outcome stays on the status line for `resultShown`.
    MessageSender(const QUrl& gatewayUrl, std::chrono::milliseconds timeout,
                  std::chrono::milliseconds resultShown, const QString& trustedCertificates,
                  QObject* parent);

    // Returns once the whole send, its pause included, is over, or at once when the program
    // ends meanwhile. False, sending nothing, when a text holds a character that the gateway's
    // encoding cannot carry.
    bool send(const QString& phone, const QString& message, const QString& name);

    // The state of the send under way (the outermost, when a send was started inside
    // another one's wait); idle when there is none.
    StatusLine state() const { return underWay.isEmpty() ? StatusLine::Idle : underWay.last(); }

signals:
    void stateChanged(StatusLine state);
    // How the transfer of a send ended, just before its state shows it.
    void concluded(const gateway::TransferResult& result);
    // The gateway took the message and its pause is over; the state goes to idle next.
    void delivered();

private:
    void enter(qsizetype level, StatusLine state);

    const QUrl gatewayUrl;
    const std::chrono::milliseconds resultShown;
    gateway::Inet* Inet1;
    // The state of each send under way, the outermost first.
    QList<StatusLine> underWay;
};
