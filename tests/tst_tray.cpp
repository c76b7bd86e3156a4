/*
 * Checks that minimising the main window hides it behind a notification-area icon, and that the
 * icon goes away again when the window is restored. Each test gets a fresh TestProgram from init,
 * which writes a profile file and starts the program; cleanup destroys it. The program asks a hook
 * whether a notification area exists, and that hook reads trayExists, so a test can take the area
 * away partway through. Tests drive the icon in three ways: by emitting its activated signal
 * directly, by triggering its menu actions, or by calling bringUp as a second launch would.
 */
#include "tests/support/TestProgram.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>

enum class RestoredBy { LeftPress, Menu, LaunchAgain };

class TrayTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestProgram> t;
    // The hook reads this each time the program asks, so a change during a test takes effect at
    // the program's next check.
    bool trayExists = true;

    QSystemTrayIcon* icon() const { return t->form1->findChild<QSystemTrayIcon*>(); }
    QAction* action(const char* name) const { return t->form1->findChild<QAction*>(name); }
    // Returns false when the window stays visible, as it does on the task bar without a tray, so
    // every caller must check the result.
    [[nodiscard]] bool minimise()
    {
        t->form1->showMinimized();
        return QTest::qWaitFor([this] { return !t->form1->isVisible(); });
    }
    // This means the normal state: a window that is visible but minimised does not count as
    // restored.
    bool shown() const { return t->form1->isVisible() && !t->form1->isMinimized(); }

private slots:
    void init()
    {
        t = std::make_unique<TestProgram>();
        t->writeFile("profile.kvd", "\r\n\r\n\r\n\r\n\r\n");
        // Headless there is no notification area: the test says whether there is one.
        t->settings.trayAvailable = [this] { return trayExists; };
        // Reset before start so that every test begins with a notification area, whatever the
        // previous test set.
        trayExists = true;
        QVERIFY(t->start());
    }
    void cleanup() { t.reset(); }

    void minimiseHidesBehindTheIcon()
    {
        QVERIFY(!icon()->isVisible());
        QVERIFY(minimise());
        QVERIFY(icon()->isVisible());
        QCOMPARE(icon()->toolTip(), " Quorvel ");
        // Comparing cache keys shows the icon is the window's own icon, not merely one that looks
        // the same.
        QCOMPARE(icon()->icon().cacheKey(), t->form1->windowIcon().cacheKey());
        QCOMPARE(icon()->contextMenu()->actions(),
                 QList<QAction*>({action("mnuMainShow"), action("MnuMainExit")}));
        QCOMPARE(action("mnuMainShow")->text(), "Развернуть");
        QCOMPARE(action("MnuMainExit")->text(), "Выход");
    }

    void restore_data()
    {
        QTest::addColumn<RestoredBy>("by");
        QTest::newRow("left press") << RestoredBy::LeftPress;
        QTest::newRow("Развернуть") << RestoredBy::Menu;
        QTest::newRow("the program started again") << RestoredBy::LaunchAgain;
    }
    // Restoring shows the window in its normal state and removes the icon; a later minimise
    // puts the icon back.
    void restore()
    {
        QFETCH(RestoredBy, by);
        // The second round fails at minimise or at the checks if the first restore left the window
        // or icon unable to repeat the cycle.
        for (int round = 0; round < 2; ++round) {
            QVERIFY(minimise());
            switch (by) {
            case RestoredBy::LeftPress:
                // Trigger is the reason the platform reports for a plain left press.
                emit icon()->activated(QSystemTrayIcon::Trigger);
                break;
            case RestoredBy::Menu:
                action("mnuMainShow")->trigger();
                break;
            case RestoredBy::LaunchAgain:
                t->program->bringUp();
                break;
            }
            QVERIFY(shown());
            QVERIFY(!icon()->isVisible());
        }
    }

    void otherMouseActionsDoNothing_data()
    {
        QTest::addColumn<int>("reason");
        QTest::newRow("right press") << int(QSystemTrayIcon::Context);
        QTest::newRow("double click after its press") << int(QSystemTrayIcon::DoubleClick);
        QTest::newRow("middle") << int(QSystemTrayIcon::MiddleClick);
    }
    void otherMouseActionsDoNothing()
    {
        QFETCH(int, reason);
        QVERIFY(minimise());
        emit icon()->activated(QSystemTrayIcon::ActivationReason(reason));
        // Flushes anything the icon's handler posted, so that a queued show would already have
        // happened before the checks below.
        QCoreApplication::sendPostedEvents();   // whatever the icon's answer set going
        QVERIFY(!t->form1->isVisible());
        QVERIFY(icon()->isVisible());
    }

    void menuDismissedLeavesTheIcon()
    {
        QVERIFY(minimise());
        QMenu* menu = icon()->contextMenu();
        menu->popup(QPoint(10, 10));
        // The menu must be exposed, or the Escape key would not reach a popup that is on screen.
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        QTest::keyClick(menu, Qt::Key_Escape);
        QVERIFY(!menu->isVisible());
        QVERIFY(icon()->isVisible());
        QVERIFY(!t->form1->isVisible());
    }

    void exitRemovesTheIconAndEnds()
    {
        QVERIFY(minimise());
        action("MnuMainExit")->trigger();
        QVERIFY(!icon()->isVisible());
        QVERIFY(t->form1->isUnloading());
        QVERIFY(programHasEnded());
        recoverFromEnd();
    }

    void normalStateAddsNoIcon()
    {
        t->form1->showNormal();
        // Resizing to the same size, then hiding and showing, gives state changes that are not a
        // minimise; none of them may bring up the icon.
        t->form1->resize(t->form1->size());
        t->form1->hide();
        t->form1->show();
        QCoreApplication::sendPostedEvents();   // the window's answer to each change of state
        QVERIFY(!icon()->isVisible());
    }

    // Without a notification area the window stays minimised on the task bar, never hidden.
    void noTrayKeepsTheWindowReachable()
    {
        trayExists = false;
        t->form1->showMinimized();
        QCoreApplication::sendPostedEvents();   // the window's answer to the minimise
        QVERIFY(t->form1->isVisible());
        QVERIFY(t->form1->isMinimized());
        QVERIFY(!icon()->isVisible());
    }

    // A notification area that goes away while the window hides behind it gives the window
    // back, active, in its normal state.
    void trayGoingAwayShowsTheWindow()
    {
        QVERIFY(minimise());
        trayExists = false;
        // QTRY is needed because the program notices the area's loss only when it next asks the
        // hook, not right away.
        QTRY_VERIFY(shown());
        QVERIFY(!icon()->isVisible());
        // Activation can arrive after the window is shown, so this check waits separately.
        QTRY_COMPARE(QApplication::activeWindow(), t->form1.data());
    }
};

QTEST_MAIN(TrayTest)
#include "tst_tray.moc"
