#pragma once

#include "panel/InfoPanelModule.h"

#include <QUrl>
#include <QWidget>
#include <functional>
#include <sys/resource.h>

class InfoPage;
class PageFocus;
class QLabel;
class QWebEngineView;

// The information page in a browser (`WebBrowser1`), filling the panel's place; it asks for
// the page as it is made. Where the page cannot be shown, a notice says why in its place.
class InfoBrowser : public QWidget
{
    Q_OBJECT

public:
    // The most writable memory a page's renderer may hold.
    static constexpr rlim_t rendererDataLimit = rlim_t(1) << 30;

    // `announce` has a screen reader speak a text.
    InfoBrowser(const QUrl& home, const PageAccess& access, QWidget* place,
                std::function<void(const QString&)> announce);

    // Asks for the page afresh, even where it has stopped answering: its renderer is then
    // ended and started anew.
    void reload();

signals:
    // The user's browser could not be started for an address the user clicked in the page.
    void openOutsideFailed(const QUrl& url);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // `endsWithLoad`: hidden once the page has loaded.
    void showNotice(const QString& text, bool endsWithLoad = false);
    void rendererEnded(bool unexpected);
    void limitRenderer();

    QWebEngineView* WebBrowser1;
    InfoPage* page;
    PageFocus* focus;
    QLabel* notice;
    // A renderer that ended unexpectedly is started once more by itself, until the user's
    // next reload.
    bool restartedAfterCrash = false;
    // A renderer that this panel ended, having stopped answering.
    bool endingHungRenderer = false;
    qint64 limitedRenderer = 0;
};
