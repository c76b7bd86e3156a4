#include "tray/NotifyIcon.h"

#include "windowkit/Announce.h"
#include "windowkit/WindowServices.h"

#include <QMenu>
#include <QWidget>

using windowkit::announceWhenActive;
using windowkit::bringUp;

NotifyIcon::NotifyIcon(QWidget* window, QMenu* menu, Availability available)
    : QObject(window)
    , window(window)
    , available(available ? std::move(available) : &QSystemTrayIcon::isSystemTrayAvailable)
    , trayIcon(this)
    , hostWatch(this)
{
    hostWatch.setInterval(std::chrono::seconds(1));
    connect(&hostWatch, &QTimer::timeout, this, [this] {
        if (!this->available())
            restore();
    });
    // The toolkit opens the menu itself on a press of the right button.
    trayIcon.setContextMenu(menu);
    connect(&trayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        // A double click has already restored the window at its first press.
        if (r == QSystemTrayIcon::Trigger)
            restore();
    });
}

void NotifyIcon::hideWindow()
{
    if (!window->isMinimized() || !available())
        return;
    trayIcon.setIcon(window->windowIcon());
    trayIcon.setToolTip(QStringLiteral(" Quorvel "));
    trayIcon.show();
    window->hide();
    hostWatch.start();
}

void NotifyIcon::restore()
{
    // Back from hiding, it is announced as a window that opens.
    if (!window->isVisible() || window->isMinimized())
        announceWhenActive(window);
    bringUp(window);
    removeIcon();
}

void NotifyIcon::removeIcon()
{
    hostWatch.stop();
    trayIcon.hide();
}
