#pragma once

#include "panel/InfoPanelModule.h"

#include <QElapsedTimer>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <memory>

class QAuthenticator;
class QMimeData;
class QWebEngineCertificateError;

// The information page in the main window's panel. The panel stays on the page's own site
// (scheme, host and port; where the program's own request was redirected, the site it ended
// on): a web link to anywhere else that the user clicked opens in the user's browser, and any
// other way of leaving the site is refused. The page shows no dialogs, may ask for nothing,
// and may write the clipboard only when the user copies. It trusts the certificates the send
// trusts, answers the proxy that the environment names with the credentials given there,
// moves on by itself (reloads, redirects, refreshes) at most once in `ownMovesMs`, and offers
// in its context menu only what the panel does.
class InfoPage : public QWebEnginePage
{
    Q_OBJECT

public:
    static constexpr int ownMovesMs = 1000;

    InfoPage(const QUrl& home, QObject* parent, const PageAccess& access = {});
    ~InfoPage() override;

    // The program's own request for the page: its redirects are followed.
    void loadHome();

signals:
    // A way off the site that was not the user's click on a web link: nothing was loaded.
    void leavingRefused(const QUrl& url);
    // The user's browser could not be started for an address the user clicked.
    void openOutsideFailed(const QUrl& url);
    // The page's address asks for a password, which the program never gives.
    void passwordRequired();
    // The way to the page was refused: why, in the user's words, and the engine's own.
    void notShown(const QString& reason, const QString& detail);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    void javaScriptAlert(const QUrl& origin, const QString& message) override;
    bool javaScriptConfirm(const QUrl& origin, const QString& message) override;
    bool javaScriptPrompt(const QUrl& origin, const QString& message, const QString& defaultValue,
                          QString* result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void checkCertificate(QWebEngineCertificateError error);
    void answerProxy(const QString& proxyHost, QAuthenticator* authenticator);
    // Whether the page may move on by itself to `url` now; if not, it does once its time has
    // come. `own`: a step of the program's own request, which moves the site with it.
    bool paced(const QUrl& url, bool own);
    bool onSite(const QUrl& url) const;
    // A web link under the mouse that the user has just clicked.
    bool userClickedLink(const QUrl& url) const;
    void leave(const QUrl& url, bool userClicked);
    void openInBrowser(const QUrl& url);
    bool inView(const QObject* object) const;
    void userActed(const QEvent* event);
    void clipboardChanged();

    const QUrl home;
    const PageAccess access;
    QUrl site;
    // The proxies answered since the program last asked for the page: a second question
    // means the credentials were refused.
    QSet<QString> proxiesAnswered;
    QElapsedTimer sinceOwnMove;
    QTimer pacing;
    QUrl pacedUrl;
    bool pacedOwn = false;
    bool pacedLoadRequested = false;
    bool ownLoadRequested = false;
    bool ownNavigation = false;
    QUrl hoveredLink;
    // Since the user's last click or key in the panel: a script's "link click" comes with
    // none, and must not open the user's browser.
    QElapsedTimer sinceUserInput;
    // The clipboard as it was when the user last clicked or typed in the page, and whether
    // the user has chosen to copy or cut since.
    std::unique_ptr<QMimeData> clipboardBefore;
    bool userCopied = false;
    bool restoringClipboard = false;
};
