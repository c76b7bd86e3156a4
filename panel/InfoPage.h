#pragma once

#include <QElapsedTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <memory>

class QMimeData;

// The information page in the main window's panel. The panel stays on the page's own site
// (scheme, host and port; where the program's own request was redirected, the site it ended
// on): a web link to anywhere else that the user clicked opens in the user's browser, and any
// other way of leaving the site is refused. The page shows no dialogs, may ask for nothing,
// and may write the clipboard only when the user copies.
class InfoPage : public QWebEnginePage
{
    Q_OBJECT

public:
    InfoPage(const QUrl& home, QObject* parent);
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

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    void javaScriptAlert(const QUrl& origin, const QString& message) override;
    bool javaScriptConfirm(const QUrl& origin, const QString& message) override;
    bool javaScriptPrompt(const QUrl& origin, const QString& message, const QString& defaultValue,
                          QString* result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool onSite(const QUrl& url) const;
    // A web link under the mouse that the user has just clicked.
    bool userClickedLink(const QUrl& url) const;
    void leave(const QUrl& url, bool userClicked);
    void openInBrowser(const QUrl& url);
    bool inView(const QObject* object) const;
    void userActed(const QEvent* event);
    void clipboardChanged();

    const QUrl home;
    QUrl site;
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
