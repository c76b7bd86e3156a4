#include "panel/InfoPage.h"
#include "tests/support/EventLog.h"
#include "tests/support/LoggingProxy.h"
#include "tests/support/TestCertificate.h"
#include "tests/support/TestProgram.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QScopeGuard>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
#include <QPlainTextEdit>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEngineView>

#include <csignal>
#include <unistd.h>

namespace {

// Calls `then` once, right after the first event of `type` that the widget named `name` gets
// (ahead of the widget's own reaction to it).
class OnFirstEvent : public QObject
{
public:
    OnFirstEvent(QEvent::Type type, const char* name, std::function<void(QWidget*)> then)
        : type(type)
        , name(name)
        , then(std::move(then))
    {
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == type && watched->objectName() == name) {
            qApp->removeEventFilter(this);
            auto* widget = static_cast<QWidget*>(watched);
            QTimer::singleShot(0, widget, [this, widget] { then(widget); });
        }
        return false;
    }

private:
    const QEvent::Type type;
    const QString name;
    std::function<void(QWidget*)> then;
};

// How long the engine may take on a loaded machine; a wait ends as soon as its event comes.
constexpr int patienceMs = 90000;

// What the user, or the world, does once the page has loaded.
enum class Step {
    Nothing,
    ClicksLink,
    ClicksText,
    ClicksTextThenReloads,
    Reloads,
    EndsRenderer,   // as the out-of-memory killer would
    CopiesSelection,
    ClicksTextThenCopiesMessage,   // the user's own Ctrl+C in the message field
    Exits,
};

// The page with its rule on navigations within reach.
struct SiteProbe : InfoPage {
    using InfoPage::InfoPage;
    using InfoPage::acceptNavigationRequest;
};

// A page that misbehaves, and what the panel makes of it. In addresses, SELF stands for the
// page's server and OTHER for another site.
struct Hostile {
    QByteArray page{};
    int status = 200;
    QByteArray headers{};
    QByteArray otherPage{};
    Step step = Step::Nothing;
    int openerStatus = 0;   // the desktop's opener exits with this
    // What the panel then shows and did.
    bool refused = false;   // a way off the site was refused
    bool opened = false;    // OTHER/elsewhere.html went to the user's browser
    QByteArray shownAt{};   // empty: the page's own address
    QString title = "ready";
    int pageRequests = 1;
    QString notice{};
    QStringList noticeEvents{};
    QString clipboard{};
};

} // namespace

Q_DECLARE_METATYPE(Hostile)

class InfoPanelTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestProgram> t;
    // The desktop's opener, which notes each address it is given.
    QTemporaryDir openerDir;
    // The office's proxy, set in the environment before the browser engine first starts.
    LoggingProxy proxy;

    QWebEngineView* browser() const { return t->find<QWebEngineView>("WebBrowser1"); }
    QLabel* label() const { return t->find<QLabel>("Label9"); }
    int pageRequests() const { return t->server.count("/content.html"); }
    void reload() { t->form1->findChild<QAction*>("mReload")->trigger(); }
    // Whether the browser hides the label, or the label shows.
    bool labelShows() const { return label()->isVisible() && !browser()->isVisible(); }
    // The engine starts once the main window has painted.
    [[nodiscard]] bool startWithEngine()
    {
        return t->start() && QTest::qWaitFor([this] { return browser() != nullptr; });
    }

    QStringList opened() const
    {
        QFile log(openerDir.filePath("opened"));
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    void endRenderer() const { ::kill(pid_t(browser()->page()->renderProcessPid()), SIGKILL); }

private slots:
    void initTestCase()
    {
        qputenv("http_proxy", proxy.address());
        QFile opener(openerDir.filePath("xdg-open"));
        QVERIFY(opener.open(QIODevice::WriteOnly));
        opener.write("#!/bin/sh\necho \"$1\" >> \"$(dirname \"$0\")/opened\"\nexit \"$OPENER_STATUS\"\n");
        opener.close();
        opener.setPermissions(opener.permissions() | QFile::ExeOwner);
        qputenv("PATH", openerDir.path().toUtf8() + ":" + qgetenv("PATH"));
    }
    void init()
    {
        QFile::remove(openerDir.filePath("opened"));
        t = std::make_unique<TestProgram>();
        proxy.upstream = t->server.url("/");
        t->writeFile("profile.kvd", "\r\n\r\n\r\n\r\n\r\n");
    }
    void cleanup() { t.reset(); }

    void pageShownFromStartUp()
    {
        QVERIFY(startWithEngine());
        QVERIFY(browser()->isVisible());
        QVERIFY(browser()->geometry().contains(label()->geometry()));
        // Stacked above the label, so the label is never seen while the browser shows.
        const QObjectList siblings = browser()->parent()->children();
        QVERIFY(siblings.indexOf(browser()) > siblings.indexOf(label()));
        QCOMPARE(label()->text(), "...идет процесс получения информации с сервера...");
        QTRY_COMPARE(pageRequests(), 1);
        QTRY_COMPARE(browser()->url(), t->settings.infoPageUrl);
        // Asked for in the program's language, whatever the desktop's locale.
        QCOMPARE(t->server.requestsTo("/content.html").first().headers.value("accept-language"),
                 "ru-RU,ru");
    }

    // The page comes through the environment's proxy, as any web page on this desktop does;
    // the loopback pages of the other cases do not.
    void pageThroughTheProxy()
    {
        t->settings.infoPageUrl = QUrl("http://info.test/content.html");
        t->server.page = "<html><title>through the proxy</title></html>";
        QVERIFY(startWithEngine());
        QTRY_COMPARE(browser()->title(), "through the proxy");
        QVERIFY(proxy.requestLines.contains("GET http://info.test/content.html HTTP/1.1"));
    }

    // A reload (Ctrl+R) asks for the page again and shows the label for the program's
    // 2-second pause only.
    void reloadHidesTheBrowserForThePause()
    {
        QCOMPARE(ProgramSettings().reloadPause, std::chrono::seconds(2));
        t->settings.reloadPause = ProgramSettings().reloadPause;
        QVERIFY(startWithEngine());
        QTRY_COMPARE(pageRequests(), 1);
        EventLog log({"WebBrowser1"});
        QVERIFY(t->pressCtrl(Qt::Key_R));   // returns after the pause
        QCOMPARE(log.events(), QStringList({"WebBrowser1 hidden", "WebBrowser1 shown"}));
        QVERIFY(log.at("WebBrowser1 shown") - log.at("WebBrowser1 hidden") >= 2000);
        QTRY_VERIFY(pageRequests() >= 2);
    }

    // A second reload inside the first one's pause keeps the browser hidden until its own
    // pause is over.
    void nestedReloadKeepsItHiddenToTheLastPause()
    {
        QVERIFY(startWithEngine());
        EventLog log({"WebBrowser1"});
        // Run from inside the first reload's pause.
        QTimer::singleShot(0, this, [&] {
            log.mark("nested reload");
            reload();
            log.mark("nested reload over");
        });
        reload();
        QCOMPARE(log.events(), QStringList({"WebBrowser1 hidden", "nested reload",
                                            "WebBrowser1 shown", "nested reload over"}));
        QVERIFY(log.at("WebBrowser1 shown") - log.at("nested reload")
                >= t->settings.reloadPause.count());
        QVERIFY(browser()->isVisible());
    }

    // Pages that misbehave, one way each. The panel stays on the page's site: only a web link
    // the user clicked leaves it, for the user's browser; the page shows no dialog, cannot keep
    // the program from reloading or ending, cannot write the clipboard behind the user's back;
    // a page that hangs or dies is loaded anew.
    void hostilePage_data()
    {
        QTest::addColumn<Hostile>("h");
        const QByteArray fullLink = "<a id=l style='display:block;height:100vh' href=";
        // Pointed at, it says so: the page has started taking the mouse.
        const QByteArray fullText = "<p id=p style='height:100vh;margin:0'"
                                    " onmouseover=\"document.title = 'pointed'\">plain text</p>";
        const QByteArray ready = "<title>ready</title>";

        QTest::newRow("redirect to another host") << Hostile{
            .page = "moved",
            .status = 302,
            .headers = "Location: OTHER/landing.html\r\n",
            .otherPage = ready + "<script>setTimeout(() => location.href = 'SELF/back.html')</script>",
            .refused = true,
            .shownAt = "OTHER/landing.html",
        };
        QTest::newRow("script sets location") << Hostile{
            .page = ready + "<script>setTimeout(() => location.href = 'OTHER/elsewhere.html')</script>",
            .refused = true,
        };
        QTest::newRow("script replaces location") << Hostile{
            .page = ready + "<script>setTimeout(() => location.replace('OTHER/elsewhere.html'))</script>",
            .refused = true,
        };
        QTest::newRow("script clicks a link") << Hostile{
            .page = ready + fullLink + "OTHER/elsewhere.html>link</a><script>setTimeout(() => l.click())</script>",
            .refused = true,
        };
        QTest::newRow("script opens a window") << Hostile{
            .page = ready + "<script>setTimeout(() => open('OTHER/elsewhere.html'))</script>",
            .refused = true,
        };
        QTest::newRow("script clicks a link within the site") << Hostile{
            .page = ready + fullLink + "SELF/more.html>link</a><script>setTimeout(() => l.click())</script>",
            .shownAt = "SELF/more.html",
            .title = "more",
        };
        // The user's click, held back by the page and replayed by its script later: under the
        // mouse, but no longer fresh.
        QTest::newRow("script replays the user's click later") << Hostile{
            .page = ready + fullLink + "OTHER/elsewhere.html onclick=\"if (!window.held) { held = 1;"
                    " event.preventDefault(); setTimeout(() => l.click(), 1500) }\">link</a>",
            .step = Step::ClicksLink,
            .refused = true,
        };
        QTest::newRow("script on mouse-down") << Hostile{
            .page = ready + fullText + "<script>onmousedown = () => location.href = 'OTHER/elsewhere.html'</script>",
            .step = Step::ClicksText,
            .refused = true,
            .title = "pointed",
        };
        QTest::newRow("user clicks a link elsewhere") << Hostile{
            .page = ready + fullLink + "OTHER/elsewhere.html>link</a>",
            .step = Step::ClicksLink,
            .opened = true,
        };
        QTest::newRow("user clicks a link to a new window elsewhere") << Hostile{
            .page = ready + fullLink + "OTHER/elsewhere.html target=_blank>link</a>",
            .step = Step::ClicksLink,
            .opened = true,
        };
        QTest::newRow("no browser takes the link") << Hostile{
            .page = ready + fullLink + "OTHER/elsewhere.html>link</a>",
            .step = Step::ClicksLink,
            .openerStatus = 3,
            .opened = true,
        };
        // Addresses the engine has no use for, and those it knows that are no web page.
        for (const char* link : {"ssh://host/", "smb://host/share/run.desktop", "mailto:a@example.com"}) {
            QTest::addRow("user clicks %s", link) << Hostile{
                .page = ready + fullLink + link + ">link</a>",
                .step = Step::ClicksLink,
                .refused = true,
            };
        }
        // Addresses the engine knows that are no web page: the panel refuses those that the
        // engine passes on, and the engine keeps the rest (a local file, a data page in the
        // panel's own place) to itself.
        const struct {
            const char* link;
            const char* target;
            bool refused;
        } known[] = {
            {"about:blank", "", false},
            {"about:blank", "_blank", true},
            {"data:text/html,data", "", false},
            {"data:text/html,data", "_blank", true},
            {"file:///etc/hostname", "", false},
            {"file:///etc/hostname", "_blank", false},
        };
        for (const auto& k : known) {
            QTest::addRow("user clicks %s%s%s", k.link, *k.target ? " for a window " : "", k.target)
                << Hostile{
                       .page = ready + fullLink + k.link + " target='" + k.target + "'>link</a>",
                       .step = Step::ClicksLink,
                       .refused = k.refused,
                   };
        }
        QTest::newRow("dialogs without end") << Hostile{
            .page = "<script>alert(1); confirm(2); prompt(3); document.title = 'ready';"
                    " setInterval(() => alert('again'), 10)</script>",
            .step = Step::Exits,
        };
        QTest::newRow("leaving is objected to") << Hostile{
            .page = ready + fullText + "<script>onbeforeunload = e => { e.preventDefault();"
                    " e.returnValue = 'stay'; }; onclick = () => document.title = 'clicked'</script>",
            .step = Step::ClicksTextThenReloads,
            .pageRequests = 2,
        };
        // The script that hangs the renderer runs on the first load only.
        QTest::newRow("endless script, then a reload") << Hostile{
            .page = "<script>onload = () => setTimeout(() => { if (sessionStorage.seen) {"
                    " document.title = 'loaded anew'; return; } sessionStorage.seen = 1;"
                    " document.title = 'ready'; for (;;) {} })</script>",
            .step = Step::Reloads,
            .title = "loaded anew",
            .pageRequests = 2,
        };
        QTest::newRow("renderer ended") << Hostile{
            .page = ready,
            .step = Step::EndsRenderer,
            .pageRequests = 2,
            .notice = "Страница информации завершилась с ошибкой и загружается заново...",
            .noticeEvents = {"shown", "hidden"},
        };
        QTest::newRow("page takes all memory") << Hostile{
            .page = ready + "<script>const kept = []; setInterval(() => { for (let i = 0; i < 4; ++i)"
                    " kept.push(new Array(1 << 22).fill(i)) }, 0)</script>",
            .pageRequests = 2,
            .notice = "Страница информации снова завершилась с ошибкой. Загрузить ее заново: "
                      "Операции → Обновить полезную информацию (Ctrl+R).",
            .noticeEvents = {"shown", "hidden", "shown"},
        };
        QTest::newRow("page behind a password") << Hostile{
            .page = ready + "denied",
            .status = 401,
            .headers = "WWW-Authenticate: Basic realm=\"info\"\r\n",
            .notice = "Страница информации доступна только по паролю, а программа паролей не "
                      "передает.",
            .noticeEvents = {"shown"},
        };
        QTest::newRow("page writes the clipboard on a click") << Hostile{
            .page = ready + fullText + "<script>onclick = () => { const t = document.createElement("
                    "'textarea'); t.value = '+79990000000'; document.body.append(t); t.select();"
                    " document.execCommand('copy'); }</script>",
            .step = Step::ClicksText,
            .title = "pointed",
            .clipboard = "the user's own",
        };
        QTest::newRow("user copies in the message field after a click in the page") << Hostile{
            .page = ready + fullText,
            .step = Step::ClicksTextThenCopiesMessage,
            .title = "pointed",
            .clipboard = "копия",
        };
        QTest::newRow("user copies a selection") << Hostile{
            .page = ready + fullText + "<script>getSelection().selectAllChildren(p)</script>",
            .step = Step::CopiesSelection,
            .title = "pointed",
            .clipboard = "plain text",
        };
    }
    void hostilePage()
    {
        QFETCH(Hostile, h);
        LoopbackServer other;
        const auto place = [&](QByteArray text) {
            return text.replace("SELF", t->server.url("").toEncoded())
                .replace("OTHER", other.url("").toEncoded());
        };
        t->server.page = place(h.page);
        t->server.pages["/more.html"] = "<title>more</title>";
        t->server.status = h.status;
        t->server.pageHeaders = place(h.headers);
        other.page = place(h.otherPage);
        qputenv("OPENER_STATUS", QByteArray::number(h.openerStatus));
        QGuiApplication::clipboard()->setText("the user's own");
        QSignalSpy clipboardChanged(QGuiApplication::clipboard(), &QClipboard::dataChanged);
        EventLog notices({"panelNotice"});

        QVERIFY(startWithEngine());
        auto* page = qobject_cast<InfoPage*>(browser()->page());
        // Ways off the site that were refused: by the panel, or by the engine for addresses it
        // has no use for.
        int refused = 0;
        const QObject listening;   // ends the counting with the case
        connect(page, &InfoPage::leavingRefused, &listening, [&] { ++refused; });
        connect(page, &QWebEnginePage::loadingChanged, &listening,
                [&](const QWebEngineLoadingInfo& l) {
            if (l.status() == QWebEngineLoadingInfo::LoadStoppedStatus
                && !l.url().scheme().startsWith("http"))
                ++refused;
        });
        // Before acting on it: a page that goes elsewhere by itself is not waited for, its
        // first title may not last.
        if (h.step != Step::Nothing)
            QTRY_COMPARE_WITH_TIMEOUT(browser()->title(), "ready", patienceMs);
        // The engine's widget that takes input: one of the page's renderer.
        QWidget* engine = browser()->focusProxy();

        // The mouse comes onto the page, as a user's does, before it acts there: a page
        // that has not started taking input yet would not see it.
        const QPoint middle = engine->rect().center();
        const auto pointAtPage = [&] {
            QTest::mouseMove(t->form1, QPoint(1, 1));
            QTest::mouseMove(engine, middle);
        };
        switch (h.step) {
        case Step::Nothing:
            break;
        case Step::ClicksLink: {
            // Until the engine names the link: leaving the page first is reported too, with
            // no link.
            QString hoveredLink;
            const QObject hovering;
            connect(page, &QWebEnginePage::linkHovered, &hovering,
                    [&](const QString& link) { hoveredLink = link; });
            pointAtPage();
            QTRY_VERIFY_WITH_TIMEOUT(!hoveredLink.isEmpty(), patienceMs);
            QTest::mouseClick(engine, Qt::LeftButton, {}, middle);
            break;
        }
        case Step::ClicksText:
            pointAtPage();
            QTRY_COMPARE_WITH_TIMEOUT(browser()->title(), "pointed", patienceMs);
            QTest::mouseClick(engine, Qt::LeftButton, {}, middle);
            break;
        case Step::ClicksTextThenReloads:
            pointAtPage();
            QTRY_COMPARE_WITH_TIMEOUT(browser()->title(), "pointed", patienceMs);
            QTest::mouseClick(engine, Qt::LeftButton, {}, middle);
            QTRY_COMPARE_WITH_TIMEOUT(browser()->title(), "clicked", patienceMs);
            QTest::mouseMove(t->form1, QPoint(1, 1));
            reload();
            break;
        case Step::Reloads:
            reload();
            break;
        case Step::EndsRenderer:
            endRenderer();
            break;
        case Step::CopiesSelection:
            pointAtPage();
            QTRY_COMPARE_WITH_TIMEOUT(browser()->title(), "pointed", patienceMs);
            QTest::keyClick(engine, Qt::Key_C, Qt::ControlModifier);
            break;
        case Step::ClicksTextThenCopiesMessage: {
            pointAtPage();
            QTRY_COMPARE_WITH_TIMEOUT(browser()->title(), "pointed", patienceMs);
            QTest::mouseClick(engine, Qt::LeftButton, {}, middle);
            auto* message = t->find<QPlainTextEdit>("txtMessage");
            message->setFocus();
            QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), message, patienceMs);
            typeText(message, "копия");
            message->selectAll();
            QTest::keyClick(message, Qt::Key_C, Qt::ControlModifier);
            break;
        }
        case Step::Exits:
            t->form1->findChild<QAction*>("mnuExit")->trigger();
            QVERIFY(programHasEnded());
            recoverFromEnd();
            QVERIFY(t->answerer.boxes.isEmpty());
            return;
        }

        if (h.refused)
            QTRY_VERIFY_WITH_TIMEOUT(refused > 0, patienceMs);
        const QString address = place("OTHER/elsewhere.html");
        if (h.opened)
            QTRY_COMPARE_WITH_TIMEOUT(opened(), QStringList{address}, patienceMs);
        if (h.openerStatus != 0) {
            QTRY_COMPARE_WITH_TIMEOUT(t->answerer.boxes.size(), 1, patienceMs);
            const ModalAnswerer::Box box = t->answerer.boxes.first();
            QCOMPARE(box.title, "Полезная информация");
            QCOMPARE(box.text, "Не удалось открыть ссылку в браузере. Адрес ссылки:\n" + address);
        } else {
            QVERIFY(t->answerer.boxes.isEmpty());
        }
        QStringList noticeEvents;
        for (const QString& e : h.noticeEvents)
            noticeEvents << "panelNotice " + e;
        QTRY_COMPARE_WITH_TIMEOUT(notices.events(), noticeEvents, patienceMs);
        if (!h.notice.isEmpty())
            QCOMPARE(t->find<QLabel>("panelNotice")->text(), h.notice);
        if (!h.clipboard.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(!clipboardChanged.isEmpty(), patienceMs);
            QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), h.clipboard, patienceMs);
        }
        QTRY_COMPARE_WITH_TIMEOUT(pageRequests(), h.pageRequests, patienceMs);
        QTRY_COMPARE_WITH_TIMEOUT(browser()->title(), h.title, patienceMs);
        QCOMPARE(browser()->url().toEncoded(), h.shownAt.isEmpty() ? t->settings.infoPageUrl.toEncoded()
                                                                  : place(h.shownAt));
        QCOMPARE(refused > 0, h.refused);
        QCOMPARE(opened().size(), h.opened ? 1 : 0);
        QCOMPARE(other.count("/elsewhere.html"), 0);
        QCOMPARE(t->server.count("/back.html"), 0);
        for (const LoopbackServer::Request& r : t->server.requests)
            QVERIFY(!r.headers.contains("authorization"));
    }

    // The page's context menu offers only what the panel does: nothing is saved or
    // downloaded, no source or other window is shown, a link opens by a click on it.
    void contextMenuOffersWhatWorks_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QStringList>("offered");
        const QStringList moves{"Назад", "Вперёд", "Перезагрузить"};
        QTest::newRow("on the page") << QByteArray("<p style='height:100vh'>text</p>") << moves;
        QTest::newRow("on a link")
            << QByteArray("<a style='display:block;height:100vh' href=/more.html>link</a>")
            << moves + QStringList{"Скопировать адрес ссылки"};
    }
    void contextMenuOffersWhatWorks()
    {
        QFETCH(QByteArray, page);
        QFETCH(QStringList, offered);
        // Pointed at, it says so: the page has started taking the mouse.
        t->server.page = "<title>ready</title><body onmouseover=\"document.title = 'pointed'\">"
                         + page;
        QVERIFY(startWithEngine());
        QTRY_COMPARE_WITH_TIMEOUT(browser()->title(), "ready", patienceMs);
        QWidget* engine = browser()->focusProxy();
        QVERIFY(QTest::qWaitFor([&] {
            QTest::mouseMove(t->form1, QPoint(1, 1));
            QTest::mouseMove(engine, engine->rect().center());
            return browser()->title() == "pointed";
        }, patienceMs));
        QTest::mouseClick(engine, Qt::RightButton, {}, engine->rect().center());
        QMenu* menu = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()),
                                 patienceMs);
        QStringList shown;
        for (const QAction* a : menu->actions()) {
            if (a->isVisible() && !a->isSeparator())
                shown << a->text();
        }
        menu->close();
        QCOMPARE(shown, offered);
    }

    // A page that moves on by itself (a refresh after 0 s, a script's reload or its step to
    // another page of the site) does so at most about once a second after its first time, so
    // that the program stays idle behind it.
    void ownMovesArePaced_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::newRow("refresh at once") << QByteArray("<meta http-equiv=refresh content=0>");
        QTest::newRow("script reloads") << QByteArray("<script>location.reload()</script>");
        QTest::newRow("script moves on")
            << QByteArray("<script>location.href = '/content.html?' + Math.random()</script>");
    }
    void ownMovesArePaced()
    {
        QFETCH(QByteArray, page);
        QCOMPARE(InfoPage::ownMovesMs, 1000);
        t->server.page = page;
        QElapsedTimer clock;
        QList<qint64> requestedAt;
        const QObject listening;   // ends the counting with the case
        connect(&t->server, &LoopbackServer::received, &listening, [&](const QByteArray& path) {
            if (path.startsWith("/content.html"))
                requestedAt << clock.elapsed();
        });
        clock.start();
        QVERIFY(startWithEngine());
        QTRY_VERIFY_WITH_TIMEOUT(requestedAt.size() >= 5, patienceMs);
        // The program's own request and the page's first move come as they may; then the pace.
        for (qsizetype i = 2; i < 5; ++i) {
            const qint64 gap = requestedAt.at(i) - requestedAt.at(i - 1);
            QVERIFY2(gap >= InfoPage::ownMovesMs * 9 / 10, qPrintable(QString::number(gap)));
        }
    }

    // The page trusts what the send trusts (the system's store; here the certificates the
    // test hands to the program for both) and no more: a certificate it does not trust is
    // refused, and the panel says why.
    void pageTrustsWhatTheSendTrusts_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("notice");   // empty: the page shows
        QTest::newRow("trusted") << true << "127.0.0.1" << QString();
        QTest::newRow("not trusted")
            << false << "127.0.0.1"
            << "Страница информации не показана: сертификат сервера 127.0.0.1 не подтвержден "
               "центром сертификации, которому доверяет система.";
        QTest::newRow("trusted, for another name")
            << true << "localhost"
            << "Страница информации не показана: сертификат выдан не серверу localhost.";
    }
    void pageTrustsWhatTheSendTrusts()
    {
        QFETCH(bool, trusted);
        QFETCH(QString, host);
        QFETCH(QString, notice);
        TestCertificate certificate;
        TestCertificate another;
        QVERIFY(certificate.isValid() && another.isValid());
        LoopbackServer server(certificate.configuration);
        server.page = "<title>secure</title>";
        QUrl home = server.url("/content.html");
        home.setHost(host);
        t->settings.infoPageUrl = home;
        t->settings.trustedCertificates = (trusted ? certificate : another).certificateFile();
        QVERIFY(startWithEngine());
        if (notice.isEmpty()) {
            QTRY_COMPARE_WITH_TIMEOUT(browser()->title(), "secure", patienceMs);
            QVERIFY(!t->find<QLabel>("panelNotice")->isVisible());
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(t->find<QLabel>("panelNotice")->isVisible(), patienceMs);
        QCOMPARE(t->find<QLabel>("panelNotice")->text(), notice);
        QCOMPARE(server.count("/content.html"), 0);
    }

    // Behind an office proxy that asks for a password the page gets through with the
    // credentials that the proxy's address in the environment gives, which go to that proxy
    // only, never to the page's server; where they are missing or wrong, the panel says so.
    void proxyAsksForPassword_data()
    {
        QTest::addColumn<QByteArray>("userInfo");   // in the proxy's address: "user:password@"
        QTest::addColumn<int>("status");            // of the page's server
        QTest::addColumn<QString>("notice");        // empty: the page shows
        // The engine keeps credentials that a proxy took for as long as the process runs: the
        // rows without them come first.
        QTest::newRow("no password")
            << QByteArray() << 200
            << "Страница информации не показана: прокси-сервер 127.0.0.1 требует имя и пароль, а "
               "в окружении программы они для него не указаны.";
        QTest::newRow("wrong password")
            << QByteArray("clerk:guess@") << 200
            << "Страница информации не показана: прокси-сервер 127.0.0.1 не принял имя и пароль, "
               "указанные в его адресе в окружении программы.";
        const QByteArray given = "cl%40rk:s3%3Acret@";
        QTest::newRow("password given") << given << 200 << QString();
        QTest::newRow("password given, the page's server asks too")
            << given << 401
            << "Страница информации доступна только по паролю, а программа паролей не передает.";
    }
    void proxyAsksForPassword()
    {
        QFETCH(QByteArray, userInfo);
        QFETCH(int, status);
        QFETCH(QString, notice);
        const QByteArray named = qgetenv("http_proxy");
        const auto restore = qScopeGuard([&] {
            proxy.credentials.clear();
            qputenv("http_proxy", named);
        });
        proxy.credentials = "cl@rk:s3:cret";
        qputenv("http_proxy", proxy.address().replace("//", "//" + userInfo));
        t->settings.infoPageUrl = QUrl("http://info.test/content.html");
        t->server.page = "<title>through</title>";
        t->server.status = status;
        if (status == 401)
            t->server.pageHeaders = "WWW-Authenticate: Basic realm=\"info\"\r\n";
        QVERIFY(startWithEngine());
        if (notice.isEmpty()) {
            QTRY_COMPARE_WITH_TIMEOUT(browser()->title(), "through", patienceMs);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(t->find<QLabel>("panelNotice")->isVisible(), patienceMs);
            QCOMPARE(t->find<QLabel>("panelNotice")->text(), notice);
        }
        QCOMPARE(t->server.count("/content.html") > 0, status != 200 || notice.isEmpty());
        QCOMPARE(proxy.authorizations.contains("Basic " + proxy.credentials.toBase64()),
                 userInfo.startsWith("cl%40rk"));
        for (const LoopbackServer::Request& r : t->server.requests)
            QVERIFY(!r.headers.contains("authorization"));
    }

    // A site is a scheme, a host and a port, the scheme's default port written out or not.
    // Frames inside the page (a map, a video) come from anywhere.
    void siteRule_data()
    {
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("mainFrame");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("same site") << "http://info.test/content.html" << "http://info.test/a.html" << true << true;
        QTest::newRow("http port written out") << "http://info.test/content.html" << "http://info.test:80/a.html" << true << true;
        QTest::newRow("https port written out") << "https://info.test:443/content.html" << "https://info.test/a.html" << true << true;
        QTest::newRow("host in capitals") << "http://info.test/content.html" << "http://INFO.test/a.html" << true << true;
        QTest::newRow("https from http, one port") << "http://info.test:8443/content.html" << "https://info.test:8443/a.html" << true << false;
        QTest::newRow("http from https, one port") << "https://info.test:8443/content.html" << "http://info.test:8443/a.html" << true << false;
        QTest::newRow("other port") << "http://info.test/content.html" << "http://info.test:8080/a.html" << true << false;
        QTest::newRow("other host") << "http://info.test/content.html" << "http://other.test/a.html" << true << false;
        QTest::newRow("frame from another site") << "http://info.test/content.html" << "https://maps.test/embed" << false << true;
    }
    void siteRule()
    {
        QFETCH(QString, home);
        QFETCH(QString, target);
        QFETCH(bool, mainFrame);
        QFETCH(bool, accepted);
        SiteProbe page{QUrl(home), nullptr};
        QSignalSpy refused(&page, &InfoPage::leavingRefused);
        QCOMPARE(page.acceptNavigationRequest(QUrl(target), QWebEnginePage::NavigationTypeLinkClicked,
                                              mainFrame),
                 accepted);
        QCOMPARE(refused.size(), accepted ? 0 : 1);
        QCOMPARE(opened(), QStringList());
    }

    // The page hangs, the user reloads, and its renderer ends (the out-of-memory killer, its
    // memory limit) once or twice before the reload's 2-s wait is over: the wait then signals
    // nothing, neither the renderer started after the first end nor, with none left, the
    // program's own process group.
    void rendererEndsDuringTheReloadsWait_data()
    {
        QTest::addColumn<int>("ends");
        QTest::addColumn<QString>("notice");
        QTest::newRow("once") << 1
                              << "Страница информации завершилась с ошибкой и загружается заново...";
        QTest::newRow("twice") << 2
                               << "Страница информации снова завершилась с ошибкой. Загрузить ее "
                                  "заново: Операции → Обновить полезную информацию (Ctrl+R).";
    }
    void rendererEndsDuringTheReloadsWait()
    {
        QFETCH(int, ends);
        QFETCH(QString, notice);
        // Were the process group signalled, the test runner would not go with it.
        QCOMPARE(setpgid(0, 0), 0);
        t->server.page = "<title>ready</title>";
        QVERIFY(startWithEngine());
        QWebEnginePage* page = browser()->page();
        QTRY_COMPARE_WITH_TIMEOUT(browser()->title(), "ready", patienceMs);
        const qint64 hung = page->renderProcessPid();
        QVERIFY(hung > 0);
        QCOMPARE(::kill(pid_t(hung), SIGSTOP), 0);

        // Once the reload's wait has begun, the world ends each renderer the page gets.
        QList<qint64> ended;
        const QObject watching;
        // The renderer the page has after the last end.
        qint64 restarted = 0;
        const auto endNext = [&] {
            const qint64 pid = page->renderProcessPid();
            if (pid <= 0 || ended.contains(pid))
                return;
            if (ended.size() < ends) {
                ended << pid;
                ::kill(pid_t(pid), SIGKILL);
            } else if (restarted == 0) {
                restarted = pid;
            }
        };
        connect(page, &QWebEnginePage::renderProcessPidChanged, &watching, endNext);
        connect(page, &QWebEnginePage::loadProgress, &watching, endNext);
        QTimer::singleShot(0, &watching, endNext);
        // When the program saw each end, from the reload on.
        QList<qint64> seen;
        QElapsedTimer waited;
        connect(page, &QWebEnginePage::renderProcessTerminated, &watching,
                [&] { seen << waited.elapsed(); });
        waited.start();
        reload();   // returns after its pause
        QTRY_VERIFY_WITH_TIMEOUT(seen.size() >= ends, patienceMs);
        QCOMPARE(t->find<QLabel>("panelNotice")->text(), notice);
        // Within the wait, or the case tried nothing.
        QVERIFY2(seen.last() < 2000, qPrintable(QString::number(seen.last())));

        // The wait's timer (2 s, coarse: 5 % late at most) comes before this one.
        QTimer waitOver;
        waitOver.setSingleShot(true);
        waitOver.setTimerType(Qt::PreciseTimer);
        QSignalSpy over(&waitOver, &QTimer::timeout);
        waitOver.start(int(qMax<qint64>(0, 2150 - waited.elapsed())));
        QVERIFY(over.wait(patienceMs));
        if (ends == 1) {
            // The renderer started after the end lives on: it answers a script, and nothing
            // more has ended.
            QVERIFY(restarted > 0);
            const auto answer = std::make_shared<QVariant>();
            page->runJavaScript("1", [answer](const QVariant& result) { *answer = result; });
            QTRY_VERIFY_WITH_TIMEOUT(answer->isValid() || seen.size() > ends, patienceMs);
            QCOMPARE(seen.size(), ends);
            QCOMPARE(*answer, QVariant(1));
            QCOMPARE(page->renderProcessPid(), restarted);
        } else {
            QCOMPARE(seen.size(), ends);
            QCOMPARE(page->renderProcessPid(), 0);
        }
    }

    // However much a page's scripts ask for, its renderer gets 1 GiB of memory at most.
    void rendererMemoryIsBounded()
    {
        QVERIFY(startWithEngine());
        QTRY_VERIFY(browser()->page()->renderProcessPid() > 0);
        const QString limits = QStringLiteral("/proc/%1/limits")
                                   .arg(browser()->page()->renderProcessPid());
        const auto dataLimit = [&] {
            QFile file(limits);
            file.open(QIODevice::ReadOnly);
            static const QRegularExpression line("Max data size +(\\S+) +(\\S+)");
            const QRegularExpressionMatch m = line.match(QString::fromLatin1(file.readAll()));
            return m.captured(1) + " " + m.captured(2);
        };
        QTRY_COMPARE(dataLimit(), "1073741824 1073741824");
    }

    // The window's first frame shows the browser's place over the label: the engine has not
    // started yet, and the label is not seen.
    void firstFrameCoversTheLabel()
    {
        QImage firstFrame;
        bool engineThen = true;
        OnFirstEvent watch(QEvent::Paint, "Form1", [&](QWidget* form1) {
            // Before the window's own reaction to its first paint.
            firstFrame = form1->grab().toImage();
            engineThen = form1->findChild<QWebEngineView*>() != nullptr;
        });
        QVERIFY(t->start());
        QTRY_VERIFY(!firstFrame.isNull());
        QVERIFY(!engineThen);
        const QRect labelArea(label()->mapTo(t->form1, QPoint()), label()->size());
        for (int y = labelArea.top(); y <= labelArea.bottom(); ++y) {
            for (int x = labelArea.left(); x <= labelArea.right(); ++x)
                QCOMPARE(firstFrame.pixelColor(x, y), QColor(Qt::white));
        }
    }

    // The first start's notice comes before the main window and waits for the user: the page
    // is asked for while it is up.
    void pageRequestedWhileTheNoticeIsUp()
    {
        QFile::remove(t->path("profile.kvd"));
        bool requestedMeanwhile = false;
        t->answerer.whileShown = [&](const ModalAnswerer::Box&) {
            requestedMeanwhile = QTest::qWaitFor([this] { return pageRequests() > 0; },
                                                 patienceMs);
        };
        QVERIFY(t->start());
        QCOMPARE(t->answerer.boxes.size(), 1);
        QCOMPARE(t->answerer.boxes.first().title, "Первая загрузка Quorvel");
        QVERIFY(requestedMeanwhile);
        QVERIFY(browser()->isVisible());
        QTRY_COMPARE(browser()->url(), t->settings.infoPageUrl);
    }

    // A reload asked for before the engine exists is done whole: the label shows for the
    // pause, then the browser with the page.
    void reloadBeforeTheEngineStarts()
    {
        // Long enough for the engine to start inside it.
        t->settings.reloadPause = ProgramSettings().reloadPause;
        QVERIFY(t->start());
        QVERIFY(!browser());
        EventLog log({"WebBrowser1"});
        // Once the engine has started, whether its browser then hides the label.
        OnFirstEvent watch(QEvent::ChildAdded, "InfoPanel", [&](QWidget*) {
            if (browser())
                log.mark(labelShows() ? "engine, label shown" : "engine, label hidden");
        });
        log.mark("reload");
        reload();   // returns after its pause
        log.mark("reload over");
        QCOMPARE(log.events(), QStringList({"reload", "engine, label shown", "WebBrowser1 shown",
                                            "reload over"}));
        QTRY_VERIFY(pageRequests() >= 1);
        QTRY_COMPARE(browser()->url(), t->settings.infoPageUrl);
    }

    void endingBeforeTheEngineStarts()
    {
        QVERIFY(t->start());
        QVERIFY(!browser());
        t->form1->findChild<QAction*>("mnuExit")->trigger();
        QVERIFY(programHasEnded());
        recoverFromEnd();
        QCOMPARE(pageRequests(), 0);
    }

    // Without the browser's module (not installed, or the browser engine missing) the panel's
    // place says so, and the rest of the window works.
    void moduleThatCannotBeLoaded_data()
    {
        QTest::addColumn<QString>("module");
        QTest::newRow("missing") << "missing/libquorvel_panel.so";
        QTest::newRow("not a library") << "profile.kvd";
    }
    void moduleThatCannotBeLoaded()
    {
        QFETCH(QString, module);
        t->settings.panelModule = t->path(module);
        QVERIFY(t->start());
        QLabel* notice = nullptr;
        QTRY_VERIFY(notice = t->find<QLabel>("panelNotice"));
        QVERIFY(notice->isVisible());
        QCOMPARE(notice->text(), "Полезная информация не может быть показана: не удалось "
                                 "загрузить модуль браузера. Остальное в программе работает.");
        QVERIFY2(notice->toolTip().contains(module), qPrintable(notice->toolTip()));
        QVERIFY(!browser());
        EventLog log({"InfoPanel"});
        reload();
        QCOMPARE(log.events(), QStringList({"InfoPanel hidden", "InfoPanel shown"}));
        QVERIFY(notice->isVisible());
        QVERIFY(t->answerer.boxes.isEmpty());
        QCOMPARE(pageRequests(), 0);
    }

    // Whatever the desktop's locale, the engine says in Russian that a site cannot be reached.
    void unreachableSiteIsSaidInRussian()
    {
        t->settings.infoPageUrl = LoopbackServer::refusedUrl("/content.html");
        QVERIFY(startWithEngine());
        QSignalSpy loaded(browser(), &QWebEngineView::loadFinished);
        QVERIFY(loaded.wait(20000));
        QString text;
        browser()->page()->toPlainText([&](const QString& shown) { text = shown; });
        QTRY_VERIFY(!text.isEmpty());
        QVERIFY2(text.contains(QStringLiteral("Не удается получить доступ к сайту")),
                 qPrintable(text));
    }

    // Without the page server nothing is reported and the rest of the window works.
    void unreachableServerChangesNothingElse()
    {
        t->settings.infoPageUrl = LoopbackServer::refusedUrl("/content.html");
        QVERIFY(startWithEngine());
        QVERIFY(browser()->isVisible());
        reload();
        QVERIFY(browser()->isVisible());
        QVERIFY(t->answerer.boxes.isEmpty());
        QCOMPARE(t->find<QLabel>("lbStat")->text(), "шлюз в режиме ожидания ввода сообщения");
        QCOMPARE(t->find<QLabel>("lbCount")->text(), "200");
    }
};

QTEST_MAIN(InfoPanelTest)
#include "tst_infopanel.moc"
