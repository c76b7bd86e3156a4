#include "NotifyIcon.h"

#include "WindowServices.h"

#include <QMenu>
#include <QWidget>

NotifyIcon::NotifyIcon(QWidget* window, QMenu* menu, Availability available)
    : QObject(window)
    , window(window)
    , available(available ? std::move(available) : &QSystemTrayIcon::isSystemTrayAvailable)
    , icon_(this)
    , hostWatch_(this)
{
    hostWatch_.setInterval(std::chrono::seconds(1));
    connect(&hostWatch_, &QTimer::timeout, this, [this] {
        if (!this->available())
            restore();
    });
    // The toolkit opens the menu itself on a press of the right button.
    icon_.setContextMenu(menu);
    connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        // A double click has already restored the window at its first press.
        if (r == QSystemTrayIcon::Trigger)
            restore();
    });
}

void NotifyIcon::hideWindow()
{
    if (!window->isMinimized() || !available())
        return;
    icon_.setIcon(window->windowIcon());
    icon_.setToolTip(QStringLiteral(" Quorvel "));
    icon_.show();
    window->hide();
    hostWatch_.start();
}

void NotifyIcon::restore()
{
    bringUp(window);
    removeIcon();
}

void NotifyIcon::removeIcon()
{
    hostWatch_.stop();
    icon_.hide();
}
