#pragma once

#include "windowkit/WorkProgress.h"

#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>

// What the program is built against; tests point the addresses at a loopback server.
struct ProgramSettings {
    QString appDir;
    QUrl gatewayUrl;
    QUrl infoPageUrl;
    // The information panel's module (the browser).
    QString panelModule;
    std::chrono::milliseconds transferTimeout{30000};
    // How long a big address book is read before the reading shows its progress.
    std::chrono::milliseconds bookProgressAfter = windowkit::WorkProgress::showAfterDefault;
    // Certificates (PEM) trusted instead of the system's; empty: the system's.
    QString trustedCertificates;
    // Whether the desktop has a notification area; when not given, the desktop is asked.
    std::function<bool()> trayAvailable;
};
