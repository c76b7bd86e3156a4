#pragma once

#include "storage/AddressBookFile.h"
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
    std::chrono::milliseconds transferTimeout = std::chrono::seconds(30);
    // How long the outcome of a send stays on the status line.
    std::chrono::milliseconds resultShown = std::chrono::seconds(3);
    // How long a reload shows the label in the browser's place.
    std::chrono::milliseconds reloadPause = std::chrono::seconds(2);
    // How long adding to or saving the address book waits for another program's add or save.
    std::chrono::milliseconds bookLockWait = storage::bookLockWait;
    // How long a big address book is read before the reading shows its progress.
    std::chrono::milliseconds bookProgressAfter = windowkit::WorkProgress::showAfterDefault;
    // Certificates (PEM) trusted instead of the system's; empty: the system's.
    QString trustedCertificates;
    // Whether the desktop has a notification area; when not given, the desktop is asked.
    std::function<bool()> trayAvailable;
};
