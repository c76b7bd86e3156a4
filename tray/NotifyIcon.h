#pragma once

#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>
#include <functional>

class QMenu;
class QWidget;

// The notification-area icon that stands in for a minimised window: the window hides behind
// it, a press of the left button brings the window back, the right button opens `menu`.
class NotifyIcon : public QObject
{
    Q_OBJECT

public:
    // Whether the desktop has a notification area; asked at every minimise. When empty, the
    // desktop itself is asked.
    using Availability = std::function<bool()>;

    NotifyIcon(QWidget* window, QMenu* menu, Availability available);

    // The window was minimised: hide it behind the icon. Where there is no notification
    // area the window stays minimised on the task bar, so it can never become unreachable;
    // where the notification area goes away while the window hides, the window comes back.
    void hideWindow();
    // Normal state, shown, icon removed.
    void restore();
    void removeIcon();

private:
    QWidget* window;
    Availability available;
    QSystemTrayIcon trayIcon;
    // Qt tells nothing when the notification area goes: while the window hides, it is asked
    // every second.
    QTimer hostWatch;
};
