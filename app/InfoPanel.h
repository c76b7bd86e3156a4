#pragma once

#include "panel/InfoPanelModule.h"

#include <QUrl>
#include <QWidget>

// The information panel's place: white, of the browser's size, until the browser arrives
// from the panel's module. Where the module cannot be loaded, a notice says so in its place
// and the rest of the program works on.
class InfoPanel : public QWidget
{
    Q_OBJECT

public:
    InfoPanel(const QUrl& home, const PageAccess& access, const QString& modulePath,
              QWidget* parent);

    // Loads the module, whose browser asks for the page at once. Called once.
    void startEngine();
    // Asks for the page afresh. Before the browser there is nothing to reload.
    void reload();

signals:
    // The user's browser could not be started for an address the user clicked in the page.
    void openOutsideFailed(const QUrl& url);

private:
    const QUrl home;
    const PageAccess access;
    const QString modulePath;
    InfoPanelModule* module = nullptr;
    QWidget* browser = nullptr;
};
