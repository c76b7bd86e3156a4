// The program in a Wayland session, as on Debian's default desktop: a headless sway
// compositor that tiles ordinary windows and floats dialogs, with keys typed through the
// compositor by wtype. Run under tests/desktop/waylandsession.
#include "app/MessageSender.h"
#include "gateway/RequestBody.h"
#include "tests/support/TestProgram.h"

#include <QAction>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using windowkit::Form;
using windowkit::FormId;

namespace {

// Keys typed as the user's keyboard does, through the compositor, with no pause between them.
bool wtype(const QStringList& arguments)
{
    QProcess p;
    p.start("wtype", arguments);
    return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit
           && p.exitCode() == 0;
}

bool ctrl(const QString& key, const QString& thenType = {})
{
    QStringList arguments{"-M", "ctrl", "-k", key, "-m", "ctrl"};
    if (!thenType.isEmpty())
        arguments << thenType;
    return wtype(arguments);
}

// A window of this process as the compositor has placed it.
struct Placed {
    bool floating = false;
    QSize size;   // of the window's own surface, without the compositor's title bar
};

void collect(const QJsonObject& node, bool floating, const QString& title,
             QList<Placed>& found)
{
    if (node.value("pid").toInteger() == QCoreApplication::applicationPid()
        && node.value("name").toString() == title) {
        const QJsonObject rect = node.value("window_rect").toObject();
        found.append({floating, QSize(rect.value("width").toInt(),
                                      rect.value("height").toInt())});
    }
    for (const QJsonValue child : node.value("nodes").toArray())
        collect(child.toObject(), floating, title, found);
    for (const QJsonValue child : node.value("floating_nodes").toArray())
        collect(child.toObject(), true, title, found);
}

QList<Placed> placed(const QString& title)
{
    QProcess p;
    p.start("swaymsg", {"--raw", "-t", "get_tree"});
    QList<Placed> found;
    if (p.waitForFinished(20000) && p.exitCode() == 0)
        collect(QJsonDocument::fromJson(p.readAllStandardOutput()).object(), false, title, found);
    return found;
}

// The key events that reach a widget while this lives: how many repeats of Return Qt marked,
// and whether Shift has been let go.
class KeysSeen : public QObject
{
public:
    explicit KeysSeen(QWidget* widget) { widget->installEventFilter(this); }
    int repeats = 0;
    bool shiftReleased = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        const auto* key = static_cast<const QKeyEvent*>(event);
        if (event->type() == QEvent::KeyPress && key->key() == Qt::Key_Return)
            repeats += key->isAutoRepeat();
        else if (event->type() == QEvent::KeyRelease && key->key() == Qt::Key_Shift)
            shiftReleased = true;
        return false;
    }
};

} // namespace

class WaylandTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestProgram> t;

    Form* form(FormId id) const { return t->program->forms().loaded(id); }
    // Qt's Wayland platform tells no activation to QTest's own wait.
    [[nodiscard]] static bool active(QWidget* window)
    {
        return QTest::qWaitFor([window] { return QApplication::activeWindow() == window; },
                               20000);
    }
    // The main window on screen with the keyboard's focus, as after a launch.
    [[nodiscard]] bool started()
    {
        return t->start() && active(t->form1);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(QGuiApplication::platformName().startsWith("wayland"),
                 "these tests need Qt's Wayland platform: run under tests/desktop/waylandsession");
        QVERIFY2(qEnvironmentVariableIsSet("SWAYSOCK"),
                 "no sway compositor: run under tests/desktop/waylandsession");
    }
    void init()
    {
        t = std::make_unique<TestProgram>();
        t->writeFile("profile.kvd", "Ivan\r\n\r\n\r\n\r\n\r\n");
        t->writeFile("abooks.kvd", "Ivan|Petrov|111|ivan@mail.ru\r\n");
    }
    void cleanup() { t.reset(); }

    // Each secondary window floats above the main window at its own size; the compositor
    // stretches an ordinary window of a size the user may change across the screen.
    void secondaryWindowsFloatAtTheirSize_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<FormId>("id");
        QTest::newRow("profile") << "p" << FormId::Form2;
        QTest::newRow("address book") << "l" << FormId::Form3;
        QTest::newRow("add subscriber") << "Insert" << FormId::Form4;
    }
    void secondaryWindowsFloatAtTheirSize()
    {
        QFETCH(QString, key);
        QFETCH(FormId, id);
        QVERIFY(started());
        QVERIFY(ctrl(key));
        QTRY_VERIFY_WITH_TIMEOUT(form(id), 20000);
        QVERIFY(active(form(id)));
        const Form* window = form(id);
        QTRY_COMPARE_WITH_TIMEOUT(placed(window->windowTitle()).size(), 1, 20000);
        const Placed p = placed(window->windowTitle()).first();
        QVERIFY(p.floating);
        QCOMPARE(p.size, window->size());
    }

    // What is typed right after the key that opens a window goes into that window's first
    // field, its first key included.
    void typingGoesIntoAFreshWindow_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<FormId>("id");
        QTest::addColumn<QString>("field");
        QTest::newRow("profile") << "p" << FormId::Form2 << "Text2";
        QTest::newRow("add subscriber") << "Insert" << FormId::Form4 << "Text1";
    }
    void typingGoesIntoAFreshWindow()
    {
        QFETCH(QString, key);
        QFETCH(FormId, id);
        QFETCH(QString, field);
        QVERIFY(started());
        auto* phone = t->find<QLineEdit>("txtPhone");
        QVERIFY(ctrl(key, "Пётр"));
        QTRY_VERIFY_WITH_TIMEOUT(form(id), 20000);
        auto* typed = form(id)->findChild<QLineEdit*>(field);
        QTRY_COMPARE_WITH_TIMEOUT(typed->text(), QString("Пётр"), 20000);
        QCOMPARE(phone->text(), QString());
    }

    // A message typed and sent with the keyboard alone goes out once.
    void sendsFromTheKeyboard()
    {
        QVERIFY(started());
        auto* message = t->find<QPlainTextEdit>("txtMessage");
        QVERIFY(message);
        QVERIFY(wtype({"7333", "-k", "Tab", "Пётр", "-k", "Tab", "Привет"}));
        QTRY_COMPARE_WITH_TIMEOUT(message->toPlainText(), QString("Привет"), 20000);
        QSignalSpy delivered(t->form1->findChild<MessageSender*>(), &MessageSender::delivered);
        QVERIFY(wtype({"-k", "Tab", "-k", "Return"}));
        QVERIFY(delivered.wait(20000));
        QCOMPARE(t->gatewayRequests().size(), 1);
        // Every key reached its field.
        QCOMPARE(t->gatewayRequests().first().body,
                 *gateway::requestBody("7333", "Привет", "Пётр"));
    }

    // A key held down for 3 s is one press of the send button: here Qt's Wayland platform
    // repeats the key itself, at the compositor's pace, and marks each repeat (wtype's keys
    // carry no time, so the mark alone tells a repeat). With the form's clearing off the
    // repeats find the fields filled and the button focused.
    void heldKeySendsOnce()
    {
        QVERIFY(started());
        typeText(t->find<QLineEdit>("txtPhone"), "7333");
        typeText(t->find<QPlainTextEdit>("txtMessage"), "Привет");
        t->find<QAction>("mClean")->setChecked(false);
        auto* button = t->find<QPushButton>("Command1");
        button->setFocus();
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), button, 20000);
        const KeysSeen seen(button);
        QProcess wtype;
        wtype.start("wtype", {"-P", "Return", "-s", "3000", "-p", "Return", "-k", "Shift_L"});
        QTRY_COMPARE_WITH_TIMEOUT(wtype.state(), QProcess::NotRunning, 60000);
        QCOMPARE(wtype.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(seen.shiftReleased, 20000);
        QVERIFY2(seen.repeats > 20, "the held key was not repeated");
        QTRY_COMPARE_WITH_TIMEOUT(t->find<QLabel>("lbStat")->text(),
                                  QString("шлюз в режиме ожидания ввода сообщения"), 20000);
        QCOMPARE(t->gatewayRequests().size(), 1);
        QCOMPARE(t->answerer.boxes.size(), 0);
    }
};

QTEST_MAIN(WaylandTest)
#include "tst_wayland.moc"
