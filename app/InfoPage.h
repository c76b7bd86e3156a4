#pragma once

#include <QElapsedTimer>
#include <QUrl>
#include <QWebEnginePage>

// The information page in the main window's panel. The panel stays on the page's own site
// (scheme, host and port): a link to anywhere else that the user clicks opens in the user's
// browser, and any other way of leaving the site is refused.
class InfoPage : public QWebEnginePage
{
    Q_OBJECT

public:
    InfoPage(const QUrl& home, QObject* parent);

signals:
    // A way off the site that was not the user's click on a link: nothing was loaded.
    void leavingRefused(const QUrl& url);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool onHomeSite(const QUrl& url) const;

    const QUrl home;
    // Since the user's last click or key in the panel: a script's "link click" comes with
    // none, and must not open the user's browser.
    QElapsedTimer sinceUserInput;
};
