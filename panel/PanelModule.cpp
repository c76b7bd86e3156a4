/*
 * Plugin entry that builds the information browser and reloads it at the main window's request; a
 * reload for any widget that is not an InfoBrowser does nothing.
 */
#include "panel/InfoBrowser.h"
#include "panel/InfoPanelModule.h"

#include <QObject>

// The module's entry, found by the main window's plugin loader.
class PanelModule : public QObject, public InfoPanelModule
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID InfoPanelModule_iid)
    Q_INTERFACES(InfoPanelModule)

public:
    QWidget* createBrowser(const QUrl& home, const PageAccess& access, QWidget* place,
                           std::function<void(const QUrl&)> openOutsideFailed,
                           std::function<void(const QString&)> announce) override
    {
        auto* browser = new InfoBrowser(home, access, place, std::move(announce));
        // The browser is the connection's context, so the callback is dropped once the browser is
        // destroyed.
        connect(browser, &InfoBrowser::openOutsideFailed, browser, std::move(openOutsideFailed));
        return browser;
    }

    void reload(QWidget* browser) override
    {
        if (auto* b = qobject_cast<InfoBrowser*>(browser))
            b->reload();
    }
};

#include "PanelModule.moc"
