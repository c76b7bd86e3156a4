#include "InfoPanel.h"

#include "InfoPage.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QWebEngineView>

#include <csignal>
#include <sys/resource.h>

namespace {

// How long the page's renderer may take to answer before a reload takes it for hung.
constexpr int answerMs = 2000;

QMimeData* copyOf(const QMimeData* data)
{
    auto* copy = new QMimeData;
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

} // namespace

InfoPanel::InfoPanel(const QUrl& home, QWidget* parent)
    : QWidget(parent)
    , home(home)
    , notice(new QLabel(this))
{
    setObjectName(QStringLiteral("InfoPanel"));
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    notice->setObjectName(QStringLiteral("panelNotice"));
    notice->setAutoFillBackground(true);
    notice->setWordWrap(true);
    notice->setAlignment(Qt::AlignCenter);
    notice->setMargin(16);
    notice->hide();
}

InfoPanel::~InfoPanel()
{
    delete clipboardBefore;
}

void InfoPanel::startEngine()
{
    WebBrowser1 = new QWebEngineView(this);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    page = new InfoPage(home, WebBrowser1);
    // The engine does not always tell of a new renderer (one after a crash, for one); a load
    // under way shows it.
    connect(page, &QWebEnginePage::renderProcessPidChanged, this, &InfoPanel::limitRenderer);
    connect(page, &QWebEnginePage::loadProgress, this, &InfoPanel::limitRenderer);
    WebBrowser1->setPage(page);
    WebBrowser1->setGeometry(rect());
    WebBrowser1->show();
    notice->setGeometry(rect());
    notice->raise();

    connect(page, &InfoPage::openOutsideFailed, this, &InfoPanel::openOutsideFailed);
    connect(page, &InfoPage::passwordRequired, this, [this] {
        showNotice(QStringLiteral("Страница информации доступна только по паролю, а программа "
                                  "паролей не передает."));
    });
    connect(page, &QWebEnginePage::renderProcessTerminated, this, [this] {
        rendererEnded(!std::exchange(endingHungRenderer, false));
    });
    connect(page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (ok && notice->property("endsWithLoad").toBool())
            notice->hide();
    });
    guardClipboard();
    page->loadHome();
}

void InfoPanel::showNotice(const QString& text, bool endsWithLoad)
{
    notice->setText(text);
    notice->setProperty("endsWithLoad", endsWithLoad);
    notice->show();
}

void InfoPanel::reload()
{
    if (!WebBrowser1)
        return;
    restartedAfterCrash = false;
    notice->hide();
    if (page->renderProcessPid() <= 0) {
        page->loadHome();
        return;
    }
    // A renderer that does not answer in time is hung: ended, and the page loaded anew.
    auto answered = std::make_shared<bool>(false);
    const QPointer<InfoPanel> self(this);
    page->runJavaScript(QStringLiteral("0"), [self, answered](const QVariant&) {
        if (self && !std::exchange(*answered, true))
            self->page->loadHome();
    });
    QTimer::singleShot(answerMs, this, [this, answered] {
        if (std::exchange(*answered, true))
            return;
        endingHungRenderer = true;
        ::kill(pid_t(page->renderProcessPid()), SIGKILL);
    });
}

void InfoPanel::rendererEnded(bool unexpected)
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

void InfoPanel::limitRenderer()
{
    // However much a page's scripts ask for, its renderer gets this much at most.
    const qint64 pid = page->renderProcessPid();
    if (pid <= 0 || pid == limitedRenderer)
        return;
    const rlimit limit{rendererDataLimit, rendererDataLimit};
    if (prlimit(pid_t(pid), RLIMIT_DATA, &limit, nullptr) == 0)
        limitedRenderer = pid;
}

void InfoPanel::guardClipboard()
{
    for (const auto action : {QWebEnginePage::Copy, QWebEnginePage::Cut}) {
        connect(page->action(action), &QAction::triggered, this, [this] { userCopied = true; });
    }
    qApp->installEventFilter(this);
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, [this] {
        const QWidget* focus = QApplication::focusWidget();
        const bool inPage = focus && (focus == WebBrowser1 || WebBrowser1->isAncestorOf(focus));
        if (restoringClipboard || userCopied || !clipboardBefore || !inPage)
            return;
        // The page wrote it, not the user: what the user had copied is put back.
        restoringClipboard = true;
        QApplication::clipboard()->setMimeData(copyOf(clipboardBefore));
        restoringClipboard = false;
    });
}

bool InfoPanel::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    const auto* widget = qobject_cast<QWidget*>(watched);
    if ((type == QEvent::MouseButtonPress || type == QEvent::KeyPress) && widget
        && WebBrowser1->isAncestorOf(widget)) {
        // Only now may the page write the clipboard, and only a copy the user chose counts.
        userCopied = type == QEvent::KeyPress && isCopyKey(static_cast<QKeyEvent*>(event));
        if (!userCopied) {
            delete clipboardBefore;
            clipboardBefore = copyOf(QApplication::clipboard()->mimeData());
        }
    }
    return QWidget::eventFilter(watched, event);
}
