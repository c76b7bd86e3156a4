#include "InfoPage.h"

#include <QApplication>
#include <QDesktopServices>
#include <QWebEngineView>

namespace {

// How long after a click or key a link may still count as the user's.
constexpr qint64 userInputMs = 1000;

int portOf(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.port(scheme == u"https" ? 443 : scheme == u"http" ? 80 : -1);
}

} // namespace

InfoPage::InfoPage(const QUrl& home, QObject* parent)
    : QWebEnginePage(parent)
    , home(home)
{
    // The engine's own widget inside the view takes the input and may be made anew.
    qApp->installEventFilter(this);
}

bool InfoPage::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease
        || type == QEvent::KeyPress) {
        const QWidget* view = QWebEngineView::forPage(this);
        const auto* widget = qobject_cast<QWidget*>(watched);
        if (view && widget && (widget == view || view->isAncestorOf(widget)))
            sinceUserInput.start();
    }
    return false;
}

bool InfoPage::onHomeSite(const QUrl& url) const
{
    return url.scheme().compare(home.scheme(), Qt::CaseInsensitive) == 0
           && url.host().compare(home.host(), Qt::CaseInsensitive) == 0
           && portOf(url) == portOf(home);
}

bool InfoPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    // What the page shows inside itself is its own business; only the panel is kept home.
    if (!isMainFrame || onHomeSite(url))
        return true;
    const bool userClicked = type == NavigationTypeLinkClicked && sinceUserInput.isValid()
                             && sinceUserInput.elapsed() < userInputMs;
    if (userClicked)
        QDesktopServices::openUrl(url);
    else
        emit leavingRefused(url);
    return false;
}
