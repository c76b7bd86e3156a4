#include "panel/InfoPage.h"

#include <QAction>
#include <QApplication>
#include <QAuthenticator>
#include <QClipboard>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLocale>
#include <QMimeData>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslError>
#include <QStandardPaths>
#include <QWebEngineCertificateError>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

// How long after a click or key a link may still count as the user's.
constexpr qint64 userInputMs = 1000;

int portOf(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.port(scheme == u"https" ? 443 : scheme == u"http" ? 80 : -1);
}

bool isWeb(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https";
}

std::unique_ptr<QMimeData> copyOf(const QMimeData* data)
{
    auto copy = std::make_unique<QMimeData>();
    if (data) {
        for (const QString& format : data->formats())
            copy->setData(format, data->data(format));
    }
    return copy;
}

bool isCopyKey(const QKeyEvent* key)
{
    const QKeyCombination combination = key->keyCombination();
    return key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Cut)
           || combination == (Qt::CTRL | Qt::Key_Insert)
           || combination == (Qt::SHIFT | Qt::Key_Delete);
}

// What is wrong with a certificate, as the user is told.
enum class CertificateFault { Authority, Date, Name, Other };

QString refusal(CertificateFault fault, const QString& host)
{
    switch (fault) {
    case CertificateFault::Authority:
        return QStringLiteral("сертификат сервера %1 не подтвержден центром сертификации, "
                              "которому доверяет система.").arg(host);
    case CertificateFault::Date:
        return QStringLiteral("срок действия сертификата сервера %1 истек или еще не начался.")
            .arg(host);
    case CertificateFault::Name:
        return QStringLiteral("сертификат выдан не серверу %1.").arg(host);
    case CertificateFault::Other:
        break;
    }
    return QStringLiteral("сертификат сервера %1 не прошел проверку.").arg(host);
}

CertificateFault faultOf(const QList<QSslError>& errors)
{
    const auto any = [&](std::initializer_list<QSslError::SslError> kinds) {
        return std::any_of(errors.begin(), errors.end(), [&](const QSslError& e) {
            return std::find(kinds.begin(), kinds.end(), e.error()) != kinds.end();
        });
    };
    if (any({QSslError::HostNameMismatch}))
        return CertificateFault::Name;
    if (any({QSslError::CertificateExpired, QSslError::CertificateNotYetValid}))
        return CertificateFault::Date;
    return CertificateFault::Authority;
}

CertificateFault faultOf(QWebEngineCertificateError::Type type)
{
    switch (type) {
    case QWebEngineCertificateError::CertificateAuthorityInvalid:
        return CertificateFault::Authority;
    case QWebEngineCertificateError::CertificateDateInvalid:
        return CertificateFault::Date;
    case QWebEngineCertificateError::CertificateCommonNameInvalid:
        return CertificateFault::Name;
    default:
        return CertificateFault::Other;
    }
}

} // namespace

InfoPage::InfoPage(const QUrl& home, QObject* parent, const PageAccess& access)
    : QWebEnginePage(parent)
    , home(home)
    , access(access)
    , site(home)
{
    // Certificates are checked against the process's default configuration, the system's
    // store, unless the send was given certificates of its own to trust instead.
    if (!access.trustedCertificates.isEmpty()) {
        QSslConfiguration trust = QSslConfiguration::defaultConfiguration();
        trust.setCaCertificates(QSslCertificate::fromPath(access.trustedCertificates));
        QSslConfiguration::setDefaultConfiguration(trust);
    }
    connect(this, &QWebEnginePage::certificateError, this, &InfoPage::checkCertificate);
    pacing.setSingleShot(true);
    connect(&pacing, &QTimer::timeout, this, [this] {
        sinceOwnMove.start();
        if (pacedOwn) {
            site = pacedUrl;
            ownLoadRequested = true;
        } else {
            pacedLoadRequested = true;
        }
        load(pacedUrl);
    });
    // Downloads, the page's source and other windows are refused: not offered either.
    for (const auto refused : {SavePage, ViewSource, DownloadLinkToDisk, DownloadImageToDisk,
                               DownloadMediaToDisk, OpenLinkInThisWindow, OpenLinkInNewWindow,
                               OpenLinkInNewTab, OpenLinkInNewBackgroundTab})
        action(refused)->setVisible(false);
    // The page is asked for in the program's language, not the desktop's.
    const QLocale language;
    profile()->setHttpAcceptLanguage(QString(language.name()).replace(u'_', u'-') + u','
                                     + language.bcp47Name());
    // Addresses the engine has no use for never reach the desktop's opener, from any frame.
    settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
    // The engine's own widget inside the view takes the input and may be made anew.
    qApp->installEventFilter(this);
    connect(this, &QWebEnginePage::linkHovered, this,
            [this](const QString& link) { hoveredLink = QUrl(link); });
    connect(this, &QWebEnginePage::loadFinished, this, [this] { ownNavigation = false; });
    // No password is ever sent: the request is cancelled at once, and the panel says why.
    connect(this, &QWebEnginePage::authenticationRequired, this,
            [this](const QUrl&, QAuthenticator* authenticator) {
                *authenticator = QAuthenticator();
                emit passwordRequired();
            });
    connect(this, &QWebEnginePage::proxyAuthenticationRequired, this,
            [this](const QUrl&, QAuthenticator* authenticator, const QString& proxyHost) {
                answerProxy(proxyHost, authenticator);
            });
    for (const auto action : {Copy, Cut})
        connect(this->action(action), &QAction::triggered, this, [this] { userCopied = true; });
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this,
            &InfoPage::clipboardChanged);
    // Windows the page opens: a web link the user clicked leaves as any link does; nothing else.
    connect(this, &QWebEnginePage::newWindowRequested, this,
            [this](QWebEngineNewWindowRequest& request) {
                const QUrl url = request.requestedUrl();
                if (request.isUserInitiated() && userClickedLink(url))
                    onSite(url) ? load(url) : leave(url, true);
                else
                    emit leavingRefused(url);
            });
}

void InfoPage::loadHome()
{
    pacing.stop();
    proxiesAnswered.clear();
    site = home;
    ownLoadRequested = true;
    load(home);
}

InfoPage::~InfoPage() = default;

void InfoPage::checkCertificate(QWebEngineCertificateError error)
{
    const QString host = error.url().host();
    CertificateFault fault = faultOf(error.type());
    // The engine checks against a store of its own, which the system's does not feed: where
    // it doubts only the authority, the system's store decides.
    if (fault == CertificateFault::Authority) {
        const QList<QSslError> errors = QSslCertificate::verify(error.certificateChain(), host);
        if (errors.isEmpty() && error.isOverridable()) {
            error.acceptCertificate();
            return;
        }
        fault = faultOf(errors);
    }
    error.rejectCertificate();
    if (onSite(error.url()))
        emit notShown(refusal(fault, host), error.description());
}

void InfoPage::answerProxy(const QString& proxyHost, QAuthenticator* authenticator)
{
    const auto named = std::find_if(access.proxies.cbegin(), access.proxies.cend(),
                                    [&](const QUrl& proxy) {
        return proxy.host().compare(proxyHost, Qt::CaseInsensitive) == 0;
    });
    const bool given = named != access.proxies.cend() && !named->userName().isEmpty();
    if (given && !proxiesAnswered.contains(proxyHost.toLower())) {
        proxiesAnswered.insert(proxyHost.toLower());
        authenticator->setUser(named->userName(QUrl::FullyDecoded));
        authenticator->setPassword(named->password(QUrl::FullyDecoded));
        return;
    }
    *authenticator = QAuthenticator();
    emit notShown(given ? QStringLiteral("прокси-сервер %1 не принял имя и пароль, указанные в "
                                         "его адресе в окружении программы.").arg(proxyHost)
                        : QStringLiteral("прокси-сервер %1 требует имя и пароль, а в окружении "
                                         "программы они для него не указаны.").arg(proxyHost),
                  QString());
}

bool InfoPage::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease
         || type == QEvent::KeyPress)
        && inView(watched))
        userActed(event);
    return false;
}

bool InfoPage::inView(const QObject* object) const
{
    const QWidget* view = QWebEngineView::forPage(this);
    const auto* widget = qobject_cast<const QWidget*>(object);
    return view && widget && (widget == view || view->isAncestorOf(widget));
}

void InfoPage::userActed(const QEvent* event)
{
    sinceUserInput.start();
    if (event->type() == QEvent::MouseButtonRelease)
        return;
    // Only now may the page write the clipboard, and only a copy the user chose counts.
    userCopied = event->type() == QEvent::KeyPress
                 && isCopyKey(static_cast<const QKeyEvent*>(event));
    if (!userCopied)
        clipboardBefore = copyOf(QApplication::clipboard()->mimeData());
}

void InfoPage::clipboardChanged()
{
    if (restoringClipboard || userCopied || !clipboardBefore
        || !inView(QApplication::focusWidget()))
        return;
    // The page wrote it, not the user: what the user had copied is put back.
    restoringClipboard = true;
    QApplication::clipboard()->setMimeData(copyOf(clipboardBefore.get()).release());
    restoringClipboard = false;
}

bool InfoPage::onSite(const QUrl& url) const
{
    return url.scheme().compare(site.scheme(), Qt::CaseInsensitive) == 0
           && url.host().compare(site.host(), Qt::CaseInsensitive) == 0
           && portOf(url) == portOf(site);
}

bool InfoPage::userClickedLink(const QUrl& url) const
{
    return sinceUserInput.isValid() && sinceUserInput.elapsed() < userInputMs
           && hoveredLink.isValid() && hoveredLink == url;
}

void InfoPage::leave(const QUrl& url, bool userClicked)
{
    if (userClicked && isWeb(url))
        openInBrowser(url);
    else
        emit leavingRefused(url);
}

void InfoPage::openInBrowser(const QUrl& url)
{
    // xdg-open says by its exit status whether a browser took the address; Qt's own opener
    // reports only that it found xdg-open.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        if (!QDesktopServices::openUrl(url))
            emit openOutsideFailed(url);
        return;
    }
    // Not the page's child: the browser it may start in the foreground outlives the panel.
    auto* process = new QProcess;
    connect(process, &QProcess::finished, process, &QObject::deleteLater);
    connect(process, &QProcess::finished, this, [this, url](int code, QProcess::ExitStatus how) {
        if (how != QProcess::NormalExit || code != 0)
            emit openOutsideFailed(url);
    });
    connect(process, &QProcess::errorOccurred, this, [this, process, url](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            process->deleteLater();
            emit openOutsideFailed(url);
        }
    });
    process->start(opener, {url.toString(QUrl::FullyEncoded)});
}

bool InfoPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    // What the page shows inside itself is its own business; only the panel is kept home.
    if (!isMainFrame)
        return true;
    const bool pacedLoad = std::exchange(pacedLoadRequested, false);
    if (type != NavigationTypeRedirect) {
        ownNavigation = std::exchange(ownLoadRequested, false);
    } else if (ownNavigation && isWeb(url)) {
        // The server's answer to the program's own request: the site is where it ends. The
        // engine says the same of a script's or a refresh's move while the page loads, so
        // these are paced as the page's own moves.
        if (!paced(url, true))
            return false;
        site = url;
        return true;
    }
    if (ownNavigation)
        return true;
    const bool userClicked = type == NavigationTypeLinkClicked && userClickedLink(url);
    if (!onSite(url)) {
        leave(url, userClicked);
        return false;
    }
    return userClicked || pacedLoad || paced(url, false);
}

bool InfoPage::paced(const QUrl& url, bool own)
{
    const qint64 since = sinceOwnMove.isValid() ? sinceOwnMove.elapsed() : ownMovesMs;
    if (since >= ownMovesMs) {
        sinceOwnMove.start();
        return true;
    }
    // Refused now, and taken up again once its time has come.
    pacedUrl = url;
    pacedOwn = own;
    pacing.start(int(ownMovesMs - since));
    return false;
}

void InfoPage::javaScriptAlert(const QUrl&, const QString&) {}

bool InfoPage::javaScriptConfirm(const QUrl&, const QString& message)
{
    // The engine asks here whether a page that objects may be left: the program's reload and
    // exit are not the page's to refuse. The page's own questions are answered "no".
    return message
           == QCoreApplication::translate("QWebEnginePage",
                                          "Are you sure you want to leave this page? Changes that "
                                          "you made may not be saved.");
}

bool InfoPage::javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*)
{
    return false;
}
