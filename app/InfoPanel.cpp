/*
 * Makes the panel's white placeholder and, when startEngine is called, loads the browser module
 * named by the path through a plugin loader. On success the module creates the browser as the
 * panel's child, and the panel turns the module's callbacks into the openOutsideFailed signal and
 * into announcements on the window. On failure a centred notice takes the panel's area instead,
 * and reload does nothing.
 */
#include "app/InfoPanel.h"

#include "windowkit/Announce.h"

#include <QLabel>
#include <QPluginLoader>

using windowkit::announce;

InfoPanel::InfoPanel(const QUrl& home, const PageAccess& access, const QString& modulePath,
                     QWidget* parent)
    : QWidget(parent)
    , home(home)
    , access(access)
    , modulePath(modulePath)
{
    setObjectName(QStringLiteral("InfoPanel"));
    // Without auto-fill the white Window colour set below would never be painted.
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
}

void InfoPanel::startEngine()
{
    QPluginLoader loader(modulePath);
    // The cast yields null both when the plugin fails to load and when it does not implement
    // InfoPanelModule; either case shows the notice.
    module = qobject_cast<InfoPanelModule*>(loader.instance());
    if (!module) {
        auto* notice = new QLabel(QStringLiteral("Полезная информация не может быть показана: "
                                                 "не удалось загрузить модуль браузера. "
                                                 "Остальное в программе работает."),
                                  this);
        notice->setObjectName(QStringLiteral("panelNotice"));
        notice->setWordWrap(true);
        notice->setAlignment(Qt::AlignCenter);
        notice->setMargin(16);
        notice->setGeometry(rect());
        // Where it was looked for and what the loader found, for whoever sets the program up.
        const QString detail = modulePath + QStringLiteral(": ") + loader.errorString();
        notice->setToolTip(detail);
        notice->setAccessibleDescription(detail);
        notice->show();
        return;
    }
    browser = module->createBrowser(
        home, access, this, [this](const QUrl& url) { emit openOutsideFailed(url); },
        [this](const QString& text) { announce(window(), text); });
}

void InfoPanel::reload()
{
    // The browser is only set once the module has loaded, so module is not null here.
    if (browser)
        module->reload(browser);
}
