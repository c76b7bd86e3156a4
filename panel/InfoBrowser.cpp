#include "panel/InfoBrowser.h"

#include "panel/InfoPage.h"
#include "panel/PageFocus.h"

#include <QLabel>
#include <QChildEvent>
#include <QPointer>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QTimer>
#include <QWebEngineView>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

// Debian 12's C library declares these without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}

namespace {

// How long the page's renderer may take to answer before a reload takes it for hung.
constexpr int answerMs = 2000;

// A reload's wait for the renderer it was started for, held by a process handle: signalled
// through it, a renderer that has ended meanwhile is never mistaken for another process.
struct RendererWait {
    explicit RendererWait(qint64 pid)
        : pid(pid)
        , renderer(int(pidfd_open(pid_t(pid), 0)))
    {
    }
    ~RendererWait()
    {
        if (renderer >= 0)
            ::close(renderer);
    }
    const qint64 pid;
    const int renderer;
    bool answered = false;
};

} // namespace

InfoBrowser::InfoBrowser(const QUrl& home, const PageAccess& access, QWidget* place,
                         std::function<void(const QString&)> announce)
    : QWidget(place)
    , WebBrowser1(new QWebEngineView(this))
    , page(new InfoPage(home, WebBrowser1, access))
    , focus(new PageFocus(WebBrowser1, std::move(announce)))
    , notice(new QLabel(this))
{
    setObjectName(QStringLiteral("InfoBrowser"));
    setGeometry(place->rect());
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    WebBrowser1->installEventFilter(this);
    // The engine does not always tell of a new renderer (one after a crash, for one); a load
    // under way shows it.
    connect(page, &QWebEnginePage::renderProcessPidChanged, this, &InfoBrowser::limitRenderer);
    connect(page, &QWebEnginePage::loadProgress, this, &InfoBrowser::limitRenderer);
    WebBrowser1->setPage(page);
    WebBrowser1->setGeometry(rect());
    notice->setObjectName(QStringLiteral("panelNotice"));
    notice->setAutoFillBackground(true);
    notice->setWordWrap(true);
    notice->setAlignment(Qt::AlignCenter);
    notice->setMargin(16);
    notice->setGeometry(rect());
    notice->hide();

    connect(page, &InfoPage::openOutsideFailed, this, &InfoBrowser::openOutsideFailed);
    connect(page, &InfoPage::passwordRequired, this, [this] {
        showNotice(QStringLiteral("Страница информации доступна только по паролю, а программа "
                                  "паролей не передает."));
    });
    connect(page, &InfoPage::notShown, this, [this](const QString& reason, const QString& detail) {
        showNotice(QStringLiteral("Страница информации не показана: %1").arg(reason));
        notice->setToolTip(detail);
    });
    connect(page, &QWebEnginePage::renderProcessTerminated, this, [this] {
        rendererEnded(!std::exchange(endingHungRenderer, false));
    });
    connect(page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (ok && notice->property("endsWithLoad").toBool())
            notice->hide();
    });
    show();
    page->loadHome();
}

bool InfoBrowser::eventFilter(QObject* watched, QEvent* event)
{
    // The engine draws the page through a Qt Quick widget, whose window is never shown; a
    // screen reader would still list it beside the program's windows, as a frame named
    // "Offscreen". Popups are left out of that list, so its window is made one: unshown, it
    // changes nothing else. The widget takes the page's keys and focus, and may be made anew,
    // after a renderer's crash.
    if (watched == WebBrowser1 && event->type() == QEvent::ChildPolished) {
        if (auto* quick = qobject_cast<QQuickWidget*>(static_cast<QChildEvent*>(event)->child())) {
            QQuickWindow* window = quick->quickWindow();
            window->setFlags((window->flags() & ~Qt::WindowType_Mask) | Qt::Popup);
            focus->watch(quick);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void InfoBrowser::showNotice(const QString& text, bool endsWithLoad)
{
    notice->setText(text);
    notice->setToolTip(QString());
    notice->setProperty("endsWithLoad", endsWithLoad);
    notice->show();
}

void InfoBrowser::reload()
{
    restartedAfterCrash = false;
    notice->hide();
    if (page->renderProcessPid() <= 0) {
        page->loadHome();
        return;
    }
    // A renderer that does not answer in time is hung: ended, and the page loaded anew. Only
    // that very process is ever signalled: by the time the wait is over it may have ended, and
    // the page may have another renderer or none.
    const auto wait = std::make_shared<RendererWait>(page->renderProcessPid());
    const QPointer<InfoBrowser> self(this);
    page->runJavaScript(QStringLiteral("0"), [self, wait](const QVariant&) {
        if (self && !std::exchange(wait->answered, true))
            self->page->loadHome();
    });
    QTimer::singleShot(answerMs, this, [this, wait] {
        if (std::exchange(wait->answered, true) || page->renderProcessPid() != wait->pid)
            return;
        if (pidfd_send_signal(wait->renderer, SIGKILL, nullptr, 0) == 0)
            endingHungRenderer = true;
    });
}

void InfoBrowser::rendererEnded(bool unexpected)
{
    if (!unexpected) {
        page->loadHome();
        return;
    }
    if (std::exchange(restartedAfterCrash, true)) {
        showNotice(QStringLiteral("Страница информации снова завершилась с ошибкой. Загрузить ее "
                                  "заново: Операции → Обновить полезную информацию (Ctrl+R)."),
                   false);
        return;
    }
    showNotice(QStringLiteral("Страница информации завершилась с ошибкой и загружается заново..."),
               true);
    page->loadHome();
}

void InfoBrowser::limitRenderer()
{
    // However much a page's scripts ask for, its renderer gets this much at most.
    const qint64 pid = page->renderProcessPid();
    if (pid <= 0 || pid == limitedRenderer)
        return;
    const rlimit limit{rendererDataLimit, rendererDataLimit};
    if (prlimit(pid_t(pid), RLIMIT_DATA, &limit, nullptr) == 0)
        limitedRenderer = pid;
}
