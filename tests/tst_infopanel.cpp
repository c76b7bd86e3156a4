#include "EventLog.h"
#include "InfoPage.h"
#include "LoggingProxy.h"
#include "TestProgram.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>

namespace {

// Calls `then` at the first paint of the widget named `name`, ahead of the widget itself.
class FirstPaintOf : public QObject
{
public:
    FirstPaintOf(const char* name, std::function<void(QWidget*)> then)
        : name(name)
        , then(std::move(then))
    {
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->objectName() == name) {
            qApp->removeEventFilter(this);
            auto* widget = static_cast<QWidget*>(watched);
            QTimer::singleShot(0, widget, [this, widget] { then(widget); });
        }
        return false;
    }

private:
    const QString name;
    std::function<void(QWidget*)> then;
};

// Calls `then` once, right after the first child is added to the widget named `name`.
class FirstChildOf : public QObject
{
public:
    FirstChildOf(const char* name, std::function<void()> then)
        : name(name)
        , then(std::move(then))
    {
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ChildAdded && watched->objectName() == name) {
            qApp->removeEventFilter(this);
            QTimer::singleShot(0, this, then);
        }
        return false;
    }

private:
    const QString name;
    std::function<void()> then;
};

} // namespace

class InfoPanelTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestProgram> t;
    QList<QUrl> outside;   // addresses handed to the user's browser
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

public slots:
    void openOutside(const QUrl& url) { outside << url; }

private slots:
    void initTestCase() { qputenv("http_proxy", proxy.address()); }
    void init()
    {
        outside.clear();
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

    // A reload (Ctrl+R) asks for the page again and shows the label for the 2-second pause
    // only.
    void reloadHidesTheBrowserForThePause()
    {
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
        QTimer::singleShot(800, this, [&] {
            log.mark("nested reload");
            reload();
            log.mark("nested reload over");
        });
        reload();
        QCOMPARE(log.events(), QStringList({"WebBrowser1 hidden", "nested reload",
                                            "WebBrowser1 shown", "nested reload over"}));
        QVERIFY(log.at("WebBrowser1 shown") - log.at("nested reload") >= 2000);
        QVERIFY(browser()->isVisible());
    }

    // The panel stays on the information page's site: a link elsewhere opens in the user's
    // browser, a script cannot take the panel away, a link within the site is followed.
    void navigationStaysOnTheSite_data()
    {
        QTest::addColumn<QByteArray>("script");   // run by the page; empty: the user clicks
        QTest::addColumn<bool>("toOtherSite");
        QTest::addColumn<bool>("openedOutside");
        QTest::addColumn<QString>("shownPath");
        const QByteArray scriptClick("document.getElementById('l').click();");
        QTest::newRow("script sets location") << QByteArray("location.href = OTHER;") << true
                                              << false << "/content.html";
        QTest::newRow("script replaces location") << QByteArray("location.replace(OTHER);")
                                                  << true << false << "/content.html";
        QTest::newRow("script clicks the link") << scriptClick << true << false << "/content.html";
        QTest::newRow("user clicks the link") << QByteArray() << true << true << "/content.html";
        QTest::newRow("link within the site") << scriptClick << false << false << "/more.html";
    }
    void navigationStaysOnTheSite()
    {
        QFETCH(QByteArray, script);
        QFETCH(bool, toOtherSite);
        QFETCH(bool, openedOutside);
        QFETCH(QString, shownPath);
        LoopbackServer other;
        const QByteArray target = toOtherSite ? other.url("/elsewhere.html").toEncoded()
                                              : t->server.url("/more.html").toEncoded();
        // The link fills the page, so that a click anywhere on it is on the link.
        t->server.page = "<html><body style='margin:0'><a id=l href='" + target
                         + "' style='display:block;height:100vh'>link</a><script>const OTHER = '"
                         + target + "'; setTimeout(() => { " + script
                         + " }, 100);</script></body></html>";
        QDesktopServices::setUrlHandler("http", this, "openOutside");
        QVERIFY(startWithEngine());
        QSignalSpy loaded(browser(), &QWebEngineView::loadFinished);
        QSignalSpy refused(qobject_cast<InfoPage*>(browser()->page()), &InfoPage::leavingRefused);
        QTRY_COMPARE(loaded.count(), 1);
        if (script.isEmpty()) {
            QWidget* engine = browser()->focusProxy();
            QTest::mouseClick(engine, Qt::LeftButton, {}, engine->rect().center());
        }
        // Until the panel has dealt with the way out.
        if (openedOutside)
            QTRY_VERIFY(!outside.isEmpty());
        else if (toOtherSite)
            QVERIFY(refused.wait());
        else
            QTRY_COMPARE(browser()->url().path(), shownPath);
        QDesktopServices::unsetUrlHandler("http");
        QCOMPARE(browser()->url().path(), shownPath);
        QCOMPARE(other.requests.size(), 0);
        QCOMPARE(outside, openedOutside ? QList<QUrl>{QUrl(target)} : QList<QUrl>());
    }

    // The window's first frame shows the browser's place over the label: the engine has not
    // started yet, and the label is not seen.
    void firstFrameCoversTheLabel()
    {
        QImage firstFrame;
        bool engineThen = true;
        FirstPaintOf watch("Form1", [&](QWidget* form1) {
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

    // A reload asked for before the engine exists is done whole: the label shows for the
    // pause, then the browser with the page.
    void reloadBeforeTheEngineStarts()
    {
        QVERIFY(t->start());
        QVERIFY(!browser());
        EventLog log({"WebBrowser1"});
        // Once the engine has started, whether its browser then hides the label.
        FirstChildOf watch("Frame4", [&] {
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
