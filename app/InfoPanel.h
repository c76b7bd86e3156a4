#pragma once

#include <QUrl>
#include <QWidget>
#include <sys/resource.h>

class InfoPage;
class QLabel;
class QWebEngineView;

// The information panel: the page in a browser (`WebBrowser1`) or, until the engine has
// started, a white place of its size. Where the page cannot be shown, a notice says why in
// its place.
class InfoPanel : public QWidget
{
    Q_OBJECT

public:
    // The most writable memory a page's renderer may hold.
    static constexpr rlim_t rendererDataLimit = rlim_t(1) << 30;

    InfoPanel(const QUrl& home, QWidget* parent);

    bool hasEngine() const { return WebBrowser1 != nullptr; }
    // Creates the browser, which asks for the page at once.
    void startEngine();
    // Asks for the page afresh, even where it has stopped answering: its renderer is then
    // ended and started anew. Before the engine there is nothing to reload.
    void reload();

signals:
    // The user's browser could not be started for an address the user clicked in the page.
    void openOutsideFailed(const QUrl& url);

private:
    // `endsWithLoad`: hidden once the page has loaded.
    void showNotice(const QString& text, bool endsWithLoad = false);
    void rendererEnded(bool unexpected);
    void limitRenderer();

    const QUrl home;
    QWebEngineView* WebBrowser1 = nullptr;
    InfoPage* page = nullptr;
    QLabel* notice;
    // A renderer that ended unexpectedly is started once more by itself, until the user's
    // next reload.
    bool restartedAfterCrash = false;
    // A renderer that this panel ended, having stopped answering.
    bool endingHungRenderer = false;
    qint64 limitedRenderer = 0;
};
