#include "TestProgram.h"

#include <QAction>
#include <QDesktopServices>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>

class InfoPanelTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestProgram> t;
    QList<QUrl> outside;   // addresses handed to the user's browser

    QWebEngineView* browser() const { return t->find<QWebEngineView>("WebBrowser1"); }
    QLabel* label() const { return t->find<QLabel>("Label9"); }
    int pageRequests() const { return t->server.count("/content.html"); }
    void reload() { t->form1->findChild<QAction*>("mReload")->trigger(); }
    // Whether the browser hides the label, or the label shows.
    bool labelShows() const { return label()->isVisible() && !browser()->isVisible(); }

public slots:
    void openOutside(const QUrl& url) { outside << url; }

private slots:
    void init()
    {
        outside.clear();
        t = std::make_unique<TestProgram>();
        t->writeFile("profile.kvd", "\r\n\r\n\r\n\r\n\r\n");
    }
    void cleanup() { t.reset(); }

    void pageShownFromStartUp()
    {
        QVERIFY(t->start());
        QVERIFY(browser()->isVisible());
        QVERIFY(browser()->geometry().contains(label()->geometry()));
        // Stacked above the label, so the label is never seen while the browser shows.
        const QObjectList siblings = browser()->parent()->children();
        QVERIFY(siblings.indexOf(browser()) > siblings.indexOf(label()));
        QCOMPARE(label()->text(), "...идет процесс получения информации с сервера...");
        QTRY_COMPARE(pageRequests(), 1);
        QTRY_COMPARE(browser()->url(), t->settings.infoPageUrl);
    }

    // A reload (Ctrl+R) asks for the page again and shows the label for the 2-second pause
    // only.
    void reloadHidesTheBrowserForThePause()
    {
        QVERIFY(t->start());
        QTRY_COMPARE(pageRequests(), 1);
        bool hiddenDuringPause = false;
        QTimer::singleShot(1000, this, [&] { hiddenDuringPause = labelShows(); });
        QVERIFY(t->pressCtrl(Qt::Key_R));
        QVERIFY(hiddenDuringPause);
        QVERIFY(browser()->isVisible());
        QTRY_VERIFY(pageRequests() >= 2);
    }

    // A second reload inside the first one's pause keeps the browser hidden until its own
    // pause is over.
    void nestedReloadKeepsItHiddenToTheLastPause()
    {
        QVERIFY(t->start());
        QList<bool> labelSeen;
        QTimer::singleShot(800, this, [&] {
            QTimer::singleShot(1600, this, [&] { labelSeen << labelShows(); });   // 2.4 s
            reload();
            labelSeen << labelShows();   // just after the nested pause: shown again
        });
        reload();
        QCOMPARE(labelSeen, QList<bool>({true, false}));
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
        QVERIFY(t->start());
        QSignalSpy loaded(browser(), &QWebEngineView::loadFinished);
        QTRY_COMPARE(loaded.count(), 1);
        if (script.isEmpty()) {
            QWidget* engine = browser()->focusProxy();
            QTest::mouseClick(engine, Qt::LeftButton, {}, engine->rect().center());
        }
        QTest::qWait(1500);
        QDesktopServices::unsetUrlHandler("http");
        QCOMPARE(browser()->url().path(), shownPath);
        QCOMPARE(other.requests.size(), 0);
        QCOMPARE(outside, openedOutside ? QList<QUrl>{QUrl(target)} : QList<QUrl>());
    }

    // Without the page server nothing is reported and the rest of the window works.
    void unreachableServerChangesNothingElse()
    {
        t->settings.infoPageUrl = LoopbackServer::refusedUrl("/content.html");
        QVERIFY(t->start());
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
