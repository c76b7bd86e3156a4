#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <QtPlugin>
#include <functional>

class QWidget;

// What the page trusts and whom it answers: what the send trusts and answers.
struct PageAccess {
    // Certificates (PEM) trusted instead of the system's; empty: the system's.
    QString trustedCertificates;
    // The proxies that the environment names, with the credentials it gives for them.
    QList<QUrl> proxies;
};

// What the information panel's module gives the main window: the browser that shows the
// information page. The module alone links the browser engine, whose loading would otherwise
// delay the window's first paint.
class InfoPanelModule
{
public:
    virtual ~InfoPanelModule() = default;

    // The browser, filling `place`; it asks for `home` at once. `openOutsideFailed` is told
    // when the user's browser could not be started for an address the user clicked there;
    // `announce` has a screen reader speak a text.
    virtual QWidget* createBrowser(const QUrl& home, const PageAccess& access, QWidget* place,
                                   std::function<void(const QUrl&)> openOutsideFailed,
                                   std::function<void(const QString&)> announce) = 0;
    // Asks the browser for the page afresh, even where it has stopped answering.
    virtual void reload(QWidget* browser) = 0;
};

#define InfoPanelModule_iid "org.quorvel.InfoPanelModule/3"
Q_DECLARE_INTERFACE(InfoPanelModule, InfoPanelModule_iid)
