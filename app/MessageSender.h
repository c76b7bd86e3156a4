#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <chrono>

class Inet;

// The states of the main window's status line.
enum class StatusLine { Idle, Sending, Sent, NotSent };

// Sends one message to the gateway and goes through the status line's states: sending, then
// sent or not sent for a 3-s pause, then idle. It knows no window: each change of state is
// reported, and so is a delivery, just before the state returns to idle.
class MessageSender : public QObject
{
    Q_OBJECT

public:
    // How long the outcome stays on the status line.
    static constexpr int resultShownSeconds = 3;

    MessageSender(const QUrl& gatewayUrl, std::chrono::milliseconds timeout, QObject* parent);

    // Returns once the whole send, its pause included, is over, or at once when the program
    // ends meanwhile. False, sending nothing, when a text holds a character that the gateway's
    // encoding cannot carry.
    bool send(const QString& phone, const QString& message, const QString& name);

signals:
    void stateChanged(StatusLine state);
    // The gateway took the message and its pause is over; the state goes to idle next.
    void delivered();

private:
    const QUrl gatewayUrl;
    Inet* Inet1;
};
