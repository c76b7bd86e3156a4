#include "TestProgram.h"

#include <QAction>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>

class InfoPanelTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestProgram> t;

    QWebEngineView* browser() const { return t->find<QWebEngineView>("WebBrowser1"); }
    QLabel* label() const { return t->find<QLabel>("Label9"); }
    int pageRequests() const { return t->server.count("/content.html"); }
    void reload() { t->form1->findChild<QAction*>("mReload")->trigger(); }
    // Whether the browser hides the label, or the label shows.
    bool labelShows() const { return label()->isVisible() && !browser()->isVisible(); }

private slots:
    void init()
    {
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
