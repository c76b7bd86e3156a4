// The program on a real X display with a real window manager (openbox), as a user meets it:
// keys go to the widget that has the focus, windows are activated by the window manager.
// Run under tests/desktop/xsession.
#include "app/MessageSender.h"
#include "journal/JournalWindow.h"
#include "sending/Journal.h"
#include "tests/support/EventLog.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TestProgram.h"
#include "windowkit/Frame.h"
#include "windowkit/WindowServices.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>

#include <sys/resource.h>

using windowkit::Form;
using windowkit::FormId;
using windowkit::Frame;

namespace {

enum class Control { Phone, Name, Message, SendButton, Browser };
enum class Outcome { Profile, Reload, AddSubscriber, Book, GroupSend };
// Where a key is held down: the send button (with or without the form's clearing, or with a
// field left empty), the group send's button or its key, the book's and the profile's save,
// the add-subscriber window.
enum class HeldOn {
    SendButton,
    SendButtonNoClearing,
    SendButtonFieldEmpty,
    GroupSend,
    GroupSendKey,
    BookSave,
    ProfileSave,
    AddSubscriber,
};

const QString idleStatus = QStringLiteral("шлюз в режиме ожидания ввода сообщения");

const QByteArray threeLines("Ivan|Petrov|111|ivan@mail.ru\r\n"
                            "Anna|Sidorova|222|anna@mail.ru\r\n"
                            "Oleg| |333|\r\n");

// How long the window manager may take on a loaded machine; a wait ends as soon as what it
// waits for is done.
constexpr int patienceMs = 30000;

QWidget* focused()
{
    return QApplication::focusWidget();
}

// Presses a key on the widget that has the focus, as the keyboard does.
void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(focused(), key, modifiers);
}

// Acts through the X server as the user's mouse and keyboard do; what it printed, or nothing
// when it failed.
std::optional<QByteArray> xdotool(const QStringList& arguments)
{
    QProcess p;
    p.start("xdotool", arguments);
    if (!p.waitForFinished(20000) || p.exitCode() != 0)
        return std::nullopt;
    return p.readAllStandardOutput().trimmed();
}

// Where the window manager has put a window, its frame included, as the X server tells it;
// nothing until it has framed it. (Qt may keep a frame it read before the window manager
// drew one.)
std::optional<QRect> managedFrameOf(const QWidget* window)
{
    const QString id = QString::number(window->winId());
    QProcess xprop;
    xprop.start("xprop", {"-id", id, "_NET_FRAME_EXTENTS"});
    QProcess xwininfo;
    xwininfo.start("xwininfo", {"-id", id});
    if (!xprop.waitForFinished(20000) || !xwininfo.waitForFinished(20000))
        return std::nullopt;
    // "_NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom"
    const QByteArray said = xprop.readAllStandardOutput();
    const QList<QByteArray> extents = said.mid(said.indexOf('=') + 1).split(',');
    if (!said.contains('=') || extents.size() != 4 || extents.at(2).trimmed().toInt() == 0)
        return std::nullopt;
    // "  Absolute upper-left X:  471", "  Width: 335" and so on
    QMap<QByteArray, int> client;
    for (const QByteArray& line : xwininfo.readAllStandardOutput().split('\n'))
        client[line.left(line.indexOf(':')).trimmed()] = line.mid(line.indexOf(':') + 1).trimmed().toInt();
    return QRect(client["Absolute upper-left X"], client["Absolute upper-left Y"], client["Width"],
                 client["Height"])
        .marginsAdded({extents.at(0).trimmed().toInt(), extents.at(2).trimmed().toInt(),
                       extents.at(1).trimmed().toInt(), extents.at(3).trimmed().toInt()});
}

// The real program and its browser module in a folder of their own, with a profile so that
// no first-start notice comes first.
bool installProgram(const QTemporaryDir& folder)
{
    QFile profile(folder.filePath("profile.kvd"));
    return QFile::copy(QUORVEL_BINARY, folder.filePath("quorvel"))
           && QFile::copy(QUORVEL_PANEL_MODULE, folder.filePath("libquorvel_panel.so"))
           && profile.open(QIODevice::WriteOnly) && profile.write("\r\n\r\n\r\n\r\n\r\n") == 10;
}

// The main window of the program with this process id, once it is on screen.
std::optional<QByteArray> mainWindowOf(QProcess& program)
{
    if (!program.waitForStarted())
        return std::nullopt;
    // Taken now: once the program has ended its id reads 0, which would match any window.
    const QString pid = QString::number(program.processId());
    return xdotool({"search", "--sync", "--all", "--onlyvisible", "--pid", pid, "--name",
                    "Отправка SMS-сообщений"});
}

// What reached the program of a key held down through the X server.
struct HeldKey {
    int presses = 0;    // the first and the repeats
    int unmarked = 0;   // repeats that Qt left unmarked as such
};

// Shows `seen` every event that reaches the program while it lives, with its receiver.
class Watch : public QObject
{
public:
    explicit Watch(std::function<void(const QObject*, const QEvent&)> seen)
        : seen(std::move(seen))
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        seen(receiver, *event);
        return false;
    }

private:
    std::function<void(const QObject*, const QEvent&)> seen;
};

// Holds `key` (`name` to xdotool, modifiers and all) down through the X server (XTest) for
// 3 s, as a user's keyboard does, at the session's key repeat, and lets it go; returns once
// every event of it has reached the program (a Shift typed after it has), or nothing.
std::optional<HeldKey> holdKey(Qt::Key key, const QString& name)
{
    // By the desktop's time: an event is seen again on its way to the widget, or to a parent.
    QMap<quint64, bool> presses;   // time: marked as a repeat
    bool shiftReleased = false;
    const Watch watch([&](const QObject*, const QEvent& event) {
        const auto& k = static_cast<const QKeyEvent&>(event);
        // A shortcut takes the press itself: its override still comes.
        if (event.type() == QEvent::ShortcutOverride || event.type() == QEvent::KeyPress) {
            if (k.key() == key)
                presses.insert(k.timestamp(), k.isAutoRepeat());
        } else if (event.type() == QEvent::KeyRelease && k.key() == Qt::Key_Shift) {
            shiftReleased = true;
        }
    });
    QProcess xdotool;
    xdotool.start("xdotool", {"keydown", name, "sleep", "3", "keyup", name, "key", "shift"});
    const bool done = QTest::qWaitFor([&] { return shiftReleased; }, 60000);
    xdotool.waitForFinished();
    if (!done || xdotool.exitCode() != 0)
        return std::nullopt;
    HeldKey held;
    held.presses = int(presses.size());
    held.unmarked = int(std::count(presses.begin(), presses.end(), false)) - 1;
    return held;
}

} // namespace

class DesktopTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestProgram> t;

    Form* form(FormId id) const { return t->program->forms().loaded(id); }
    QWidget* control(Control c) const
    {
        switch (c) {
        case Control::Phone:
            return t->find<QLineEdit>("txtPhone");
        case Control::Name:
            return t->find<QLineEdit>("txtName");
        case Control::Message:
            return t->find<QWidget>("txtMessage");
        case Control::SendButton:
            return t->find<QPushButton>("Command1");
        case Control::Browser:
            return t->find<QWebEngineView>("WebBrowser1");
        }
        return nullptr;
    }
    // The main window active, with the focus in `c` (the browser's focus lies in the
    // engine's own widget inside it).
    [[nodiscard]] bool focusIn(Control c)
    {
        t->form1->activateWindow();
        if (!QTest::qWaitForWindowActive(t->form1, patienceMs))
            return false;
        QWidget* w = control(c);
        return QTest::qWaitFor([w] {
            w->setFocus();
            return focused() && (focused() == w || w->isAncestorOf(focused()));
        }, patienceMs);
    }
    // `form` is the active window and the focus is on `expected` in it.
    [[nodiscard]] bool activeWithFocus(QWidget* form, QWidget* expected)
    {
        return QTest::qWaitFor([&] {
            return QApplication::activeWindow() == form && focused() == expected;
        }, patienceMs);
    }
    QLabel* label(Form* f, const char* name) const { return f->findChild<QLabel*>(name); }
    void click(Form* f, const char* name) { QTest::mouseClick(label(f, name), Qt::LeftButton); }
    QTableView* grid() const { return form(FormId::Form3)->findChild<QTableView*>("MSGrid"); }
    QLineEdit* field(Form* f, int n) const
    {
        return f->findChild<QLineEdit*>(QStringLiteral("Text%1").arg(n));
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(QGuiApplication::platformName() == "xcb",
                 "these tests need the real X platform: QT_QPA_PLATFORM=xcb");
        QProcess xprop;
        xprop.start("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"});
        QVERIFY2(xprop.waitForFinished() && xprop.readAll().contains("window id"),
                 "no window manager on this display: run under tests/desktop/xsession");
    }
    void init()
    {
        t = std::make_unique<TestProgram>();
        t->writeFile("profile.kvd", "Ivan\r\n\r\n\r\n\r\n\r\n");
        t->writeFile("abooks.kvd", threeLines);
    }
    void cleanup() { t.reset(); }

    // The menu keys choose their item wherever the focus is in the main window.
    void menuKeys_data()
    {
        QTest::addColumn<Control>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<Outcome>("outcome");
        const struct {
            const char* name;
            Control control;
        } controls[] = {{"phone", Control::Phone},
                        {"name", Control::Name},
                        {"message", Control::Message},
                        {"send button", Control::SendButton},
                        {"browser", Control::Browser}};
        const struct {
            const char* name;
            Qt::Key key;
            Outcome outcome;
        } keys[] = {{"Ctrl+P", Qt::Key_P, Outcome::Profile},
                    {"Ctrl+R", Qt::Key_R, Outcome::Reload},
                    {"Ctrl+Ins", Qt::Key_Insert, Outcome::AddSubscriber},
                    {"Ctrl+L", Qt::Key_L, Outcome::Book},
                    {"Ctrl+G", Qt::Key_G, Outcome::GroupSend}};
        for (const auto& c : controls) {
            for (const auto& k : keys)
                QTest::addRow("%s in %s", k.name, c.name) << c.control << int(k.key) << k.outcome;
        }
    }
    void menuKeys()
    {
        QFETCH(Control, focus);
        QFETCH(int, key);
        QFETCH(Outcome, outcome);
        QVERIFY(t->start());
        QTRY_VERIFY(t->server.count("/content.html") >= 1);
        QVERIFY(focusIn(focus));

        if (outcome == Outcome::Reload) {
            EventLog log({"WebBrowser1", "Label9"});
            const int before = t->server.count("/content.html");
            press(Qt::Key(key), Qt::ControlModifier);   // returns after the 2-s pause
            // Hidden for the pause: the label beneath it showed meanwhile, and only then.
            QCOMPARE(log.events(), QStringList({"WebBrowser1 hidden", "Label9 shown",
                                                "WebBrowser1 shown", "Label9 hidden"}));
            QTRY_VERIFY(t->server.count("/content.html") > before);
            return;
        }
        press(Qt::Key(key), Qt::ControlModifier);
        // Each window opens active, with the focus where it belongs.
        switch (outcome) {
        case Outcome::Profile:
            QVERIFY(form(FormId::Form2));
            QVERIFY(activeWithFocus(form(FormId::Form2), field(form(FormId::Form2), 2)));
            break;
        case Outcome::AddSubscriber:
            QVERIFY(form(FormId::Form4));
            QVERIFY(activeWithFocus(form(FormId::Form4), field(form(FormId::Form4), 1)));
            break;
        case Outcome::Book:
            QVERIFY(form(FormId::Form3));
            QVERIFY(activeWithFocus(form(FormId::Form3), grid()));
            break;
        case Outcome::GroupSend:
            QVERIFY(form(FormId::GroupSend));
            QVERIFY(activeWithFocus(form(FormId::GroupSend),
                                    form(FormId::GroupSend)->findChild<QTableView*>("grid")));
            break;
        case Outcome::Reload:
            break;
        }
    }

    // The menus open from the keyboard as on any desktop, through the X server's own keys:
    // Alt alone or F10 opens the first menu, Alt and a menu's letter opens that menu in the
    // Russian layout group and in the Latin one (where the key reads as another letter); the
    // menu opens on its first item.
    void menusFromTheKeyboard_data()
    {
        QTest::addColumn<Control>("focus");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("item");
        QTest::newRow("F10") << Control::Phone << "F10" << "mnuSetup" << "mProfile";
        QTest::newRow("Alt alone") << Control::Message << "alt" << "mnuSetup" << "mProfile";
        QTest::newRow("Alt+Н") << Control::Name << "alt+Cyrillic_en" << "mnuSetup" << "mProfile";
        QTest::newRow("Alt+О") << Control::Phone << "alt+Cyrillic_o" << "mmuOper" << "mReload";
        QTest::newRow("Alt+А") << Control::Phone << "alt+Cyrillic_a" << "mnuAddressBook"
                               << "mAdd";
        QTest::newRow("Alt+Н, Latin group") << Control::Name << "alt+y" << "mnuSetup"
                                            << "mProfile";
        QTest::newRow("Alt+О, Latin group") << Control::SendButton << "alt+j" << "mmuOper"
                                            << "mReload";
        QTest::newRow("Alt+А, Latin group") << Control::Message << "alt+f" << "mnuAddressBook"
                                            << "mAdd";
    }
    void menusFromTheKeyboard()
    {
        QFETCH(Control, focus);
        QFETCH(QString, keys);
        QFETCH(QString, menu);
        QFETCH(QString, item);
        // A Russian user's layout: a Latin group and a Russian one (xdotool switches to the
        // group of the key it is asked for).
        QCOMPARE(QProcess::execute("setxkbmap", {"-layout", "us,ru"}), 0);
        const auto latinOnly = qScopeGuard([] { QProcess::execute("setxkbmap", {"-layout", "us"}); });
        QVERIFY(t->start());
        QVERIFY(focusIn(focus));
        QVERIFY(xdotool({"key", keys}));
        auto* opened = t->find<QMenu>(menu);
        QTRY_VERIFY(opened->isVisible());
        QCOMPARE(QApplication::activePopupWidget(), opened);
        QTRY_COMPARE(opened->activeAction()->objectName(), item);
        QVERIFY(xdotool({"key", "Escape"}));
        QTRY_VERIFY(!opened->isVisible());
        // The menu bar is let go, and the focus is back where it was.
        QVERIFY(xdotool({"key", "Escape"}));
        QTRY_COMPARE(focused(), control(focus));
    }

    // Shift+F10 opens a field's context menu, as the Menu key does.
    void shiftF10OpensTheContextMenu_data()
    {
        QTest::addColumn<Control>("focus");
        QTest::newRow("phone") << Control::Phone;
        QTest::newRow("message") << Control::Message;
    }
    void shiftF10OpensTheContextMenu()
    {
        QFETCH(Control, focus);
        QVERIFY(t->start());
        QVERIFY(focusIn(focus));
        // The same menu with the same items, for the same field.
        QList<QPair<QWidget*, QStringList>> menus;
        for (const char* key : {"Menu", "shift+F10"}) {
            QVERIFY(xdotool({"key", key}));
            QTRY_VERIFY(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
            QWidget* menu = QApplication::activePopupWidget();
            QStringList items;
            for (const QAction* a : menu->actions())
                items << a->text();
            menus.append({menu->parentWidget(), items});
            QVERIFY(xdotool({"key", "Escape"}));
            QTRY_VERIFY(!QApplication::activePopupWidget());
            QCOMPARE(focused(), control(focus));
        }
        QVERIFY(!menus.at(0).second.isEmpty());
        QCOMPARE(menus.at(1), menus.at(0));
    }

    // Opened again while open, a window comes up active once more.
    void openWindowComesUpAgain()
    {
        QVERIFY(t->start());
        QVERIFY(t->pressCtrl(Qt::Key_P));
        Form* profile = form(FormId::Form2);
        QVERIFY(activeWithFocus(profile, field(profile, 2)));
        QVERIFY(focusIn(Control::Phone));
        press(Qt::Key_P, Qt::ControlModifier);
        QCOMPARE(form(FormId::Form2), profile);
        QVERIFY(activeWithFocus(profile, field(profile, 2)));
    }

    // After a message box that a window raised, that window is active again, so that the
    // user can go on typing; the box stood centred over it, its whole title shown.
    void focusReturnsAfterMessageBoxes()
    {
        QVERIFY(t->start());
        QList<QRect> boxFrames;
        const QWidget* boxesOwner = nullptr;
        t->answerer.whileShown = [&](const ModalAnswerer::Box&) {
            QWidget* box = QApplication::activeModalWidget();
            // Where the window manager has put it, title bar included: over its window, once
            // it has framed it and the program has put it right for the frame.
            std::optional<QRect> frame;
            const bool placed = QTest::qWaitFor([&] {
                frame = managedFrameOf(box);
                if (!frame || !boxesOwner)
                    return frame.has_value();
                const std::optional<QRect> ownerFrame = managedFrameOf(boxesOwner);
                return ownerFrame
                       && (frame->center() - ownerFrame->center()).manhattanLength() <= 4;
            }, patienceMs);
            QVERIFY2(placed, frame ? "box not over its window" : "the box was never framed");
            boxFrames << *frame;
        };
        t->form1->findChild<QAction*>("mAdd")->trigger();
        Form* adder = form(FormId::Form4);
        QVERIFY(activeWithFocus(adder, field(adder, 1)));
        boxesOwner = adder;

        // Twice "fill in all fields", then an add: three boxes in a row.
        click(adder, "Label5");
        QVERIFY(activeWithFocus(adder, field(adder, 1)));
        typeText(field(adder, 1), "Мария");
        click(adder, "Label5");
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), adder, patienceMs);
        const QStringList values{"Мария", "Иванова", "444", "m@mail.ru"};
        for (int i = 0; i < 4; ++i) {
            field(adder, i + 1)->clear();
            typeText(field(adder, i + 1), values.at(i));
        }
        click(adder, "Label5");
        QCOMPARE(t->answerer.boxes.size(), 3);
        QCOMPARE(t->answerer.boxes.last().title, "Запись данных");
        QVERIFY(activeWithFocus(adder, field(adder, 1)));
        typeText(focused(), "Пётр");
        QCOMPARE(field(adder, 1)->text(), "Пётр");

        boxesOwner = nullptr;
        QFont titleFont = QApplication::font();
        titleFont.setBold(true);
        const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(
            t->answerer.boxes.first().title);
        QVERIFY2(boxFrames.first().width() > titleWidth + 64, "the title cannot show whole");

        // The book's box on deleting from an empty book, and the profile's on a failed save.
        t->writeFile("abooks.kvd", "");
        click(adder, "Label7");
        Form* book = form(FormId::Form3);
        QVERIFY(activeWithFocus(book, grid()));
        click(book, "Label6");
        QCOMPARE(t->answerer.boxes.last().title, "Ошибка удаления записей");
        QVERIFY(activeWithFocus(book, grid()));

        t->form1->findChild<QAction*>("mProfile")->trigger();
        Form* profile = form(FormId::Form2);
        QVERIFY(activeWithFocus(profile, field(profile, 2)));
        typeText(focused(), "✓");   // Windows-1251 has no such character: the save fails
        click(profile, "Label6");
        QCOMPARE(t->answerer.boxes.last().title, "Ошибка профайла");
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), profile, patienceMs);
    }

    // Enter on the focused send button sends, as Space does.
    void enterOnTheSendButtonSends_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
    }
    void enterOnTheSendButtonSends()
    {
        QFETCH(int, key);
        QVERIFY(t->start());
        typeText(control(Control::Phone), "7333");
        typeText(control(Control::Message), "Привет");
        QVERIFY(focusIn(Control::SendButton));
        press(Qt::Key(key));
        QCOMPARE(t->gatewayRequests().size(), 1);
    }

    // A key held down for 3 s through the real X server is one press of a button that starts
    // work: one request at the gateway, one save, one box, whether Qt marked its repeats or
    // not. The send keeps the program's own 3-s pause, so that the repeats meet the button in
    // it, and with the form's clearing off the fields stay filled for them. A box that the
    // press raises stays up through the repeats.
    void heldKeyIsOnePress_data()
    {
        QTest::addColumn<HeldOn>("button");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("keyName");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QStringList>("boxes");   // their titles
        QTest::newRow("send button, Enter") << HeldOn::SendButton << int(Qt::Key_Return)
                                            << "Return" << 1 << QStringList();
        QTest::newRow("send button, Enter, no clearing")
            << HeldOn::SendButtonNoClearing << int(Qt::Key_Return) << "Return" << 1
            << QStringList();
        QTest::newRow("send button, Space, no clearing")
            << HeldOn::SendButtonNoClearing << int(Qt::Key_Space) << "space" << 1
            << QStringList();
        QTest::newRow("send button, Enter, a field empty")
            << HeldOn::SendButtonFieldEmpty << int(Qt::Key_Return) << "Return" << 0
            << QStringList({"Ошибка шлюза"});
        QTest::newRow("group send's отправить, Enter") << HeldOn::GroupSend << int(Qt::Key_Return)
                                                       << "Return" << 3 << QStringList();
        QTest::newRow("group send, Ctrl+Enter") << HeldOn::GroupSendKey << int(Qt::Key_Return)
                                                << "ctrl+Return" << 3 << QStringList();
        QTest::newRow("book's сохранить, Enter") << HeldOn::BookSave << int(Qt::Key_Return)
                                                 << "Return" << 0
                                                 << QStringList({"Сохранение данных"});
        QTest::newRow("profile's внести изменения, Enter, the save refused")
            << HeldOn::ProfileSave << int(Qt::Key_Return) << "Return" << 0
            << QStringList({"Ошибка профайла"});
        QTest::newRow("add-subscriber window, Enter in a field")
            << HeldOn::AddSubscriber << int(Qt::Key_Return) << "Return" << 0
            << QStringList({"Запись данных"});
    }
    void heldKeyIsOnePress()
    {
        QFETCH(HeldOn, button);
        QFETCH(int, key);
        QFETCH(QString, keyName);
        QFETCH(int, requests);
        QFETCH(QStringList, boxes);
        t->settings.resultShown = ProgramSettings().resultShown;
        QVERIFY(t->start());
        const auto labelWithFocus = [this](Form* f, const char* name) {
            label(f, name)->setFocus();
            return activeWithFocus(f, label(f, name));
        };
        // Whether the program's work has ended, once every key has reached it.
        std::function<bool()> over = [] { return true; };
        switch (button) {
        case HeldOn::SendButton:
        case HeldOn::SendButtonNoClearing:
        case HeldOn::SendButtonFieldEmpty:
            typeText(control(Control::Phone), "7333");
            if (button != HeldOn::SendButtonFieldEmpty)
                typeText(control(Control::Message), "Привет");
            t->find<QAction>("mClean")->setChecked(button == HeldOn::SendButton);
            QVERIFY(focusIn(Control::SendButton));
            over = [this] { return t->find<QLabel>("lbStat")->text() == idleStatus; };
            break;
        case HeldOn::GroupSend:
        case HeldOn::GroupSendKey: {
            QVERIFY(t->pressCtrl(Qt::Key_G));
            Form* group = form(FormId::GroupSend);
            QVERIFY(group);
            QVERIFY(labelWithFocus(group, "allButton"));
            press(Qt::Key_Space);
            auto* message = group->findChild<QWidget*>("txtMessage");
            message->setFocus();
            typeText(message, "Завтра");
            if (button == HeldOn::GroupSend)
                QVERIFY(labelWithFocus(group, "sendButton"));
            over = [this, group = QPointer(group)] {
                return !group || label(group, "sendButton")->isEnabled();
            };
            break;
        }
        case HeldOn::BookSave:
            QVERIFY(t->pressCtrl(Qt::Key_L));
            QVERIFY(labelWithFocus(form(FormId::Form3), "Label8"));
            break;
        case HeldOn::ProfileSave: {
            QVERIFY(t->pressCtrl(Qt::Key_P));
            Form* profile = form(FormId::Form2);
            QVERIFY(activeWithFocus(profile, field(profile, 2)));
            typeText(focused(), "✓");   // Windows-1251 has no such character: the save fails
            QVERIFY(labelWithFocus(profile, "Label6"));
            break;
        }
        case HeldOn::AddSubscriber: {
            t->writeFile("abooks.kvd", "");
            QVERIFY(t->pressCtrl(Qt::Key_Insert));
            Form* adder = form(FormId::Form4);
            QVERIFY(activeWithFocus(adder, field(adder, 1)));
            for (int i = 1; i <= 4; ++i)
                typeText(field(adder, i), QStringLiteral("x%1").arg(i));
            break;
        }
        }
        // A box stays up until the key has been let go (the Shift typed after it comes): the
        // repeats meet it, not the button.
        bool boxStood = true;
        if (button == HeldOn::SendButtonFieldEmpty) {
            t->answerer.whileShown = [&boxStood](const ModalAnswerer::Box&) {
                QWidget* box = QApplication::activeModalWidget();
                bool shiftReleased = false;
                const Watch watch([&](const QObject*, const QEvent& event) {
                    shiftReleased = shiftReleased || (event.type() == QEvent::KeyRelease
                                                      && static_cast<const QKeyEvent&>(event).key()
                                                             == Qt::Key_Shift);
                });
                boxStood = QTest::qWaitFor([&] { return shiftReleased || !box->isVisible(); },
                                           60000)
                           && box->isVisible();
            };
        }

        const QPointer<QWidget> window = QApplication::activeWindow();
        const std::optional<HeldKey> held = holdKey(Qt::Key(key), keyName);
        QVERIFY(held);
        qInfo("%d presses, %d repeats among them unmarked", held->presses, held->unmarked);
        // The X server repeated the key as a desktop does, 25 times a second.
        QVERIFY2(held->presses > 20, "the X server did not repeat the held key");
        QTRY_VERIFY_WITH_TIMEOUT(over(), patienceMs);
        // Open still: the repeats pressed nothing that the focus went on to (its close button).
        QVERIFY(window && window->isVisible());
        QCOMPARE(t->gatewayRequests().size(), requests);
        QStringList titles;
        for (const ModalAnswerer::Box& box : std::as_const(t->answerer.boxes))
            titles << box.title;
        QCOMPARE(titles, boxes);
        QVERIFY(boxStood);
        if (button == HeldOn::AddSubscriber)
            QCOMPARE(t->readFile("abooks.kvd"), QByteArray("x1|x2|x3|x4\r\n"));
    }

    // Clicks in a row through the X server, each within the double-click interval of the one
    // before, are one gesture and send one message: 220 ms apart (the third then past the
    // interval after the first) as 80 ms apart.
    void clicksInARowAreOneGesture_data()
    {
        QTest::addColumn<int>("apartMs");
        QTest::newRow("220 ms apart") << 220;
        QTest::newRow("80 ms apart") << 80;
    }
    void clicksInARowAreOneGesture()
    {
        QFETCH(int, apartMs);
        const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
        QVERIFY(t->start());
        typeText(control(Control::Phone), "7333");
        typeText(control(Control::Message), "Привет");
        t->find<QAction>("mClean")->setChecked(false);
        QVERIFY(QTest::qWaitForWindowActive(t->form1, patienceMs));
        QWidget* button = control(Control::SendButton);
        const MessageSender* sender = t->form1->findChild<MessageSender*>();
        const QPoint middle = button->mapToGlobal(button->rect().center());
        QVERIFY(xdotool({"mousemove", "--sync", QString::number(middle.x()),
                         QString::number(middle.y())}));
        // The clicks as the program saw them: where a loaded machine has stretched a pause
        // past the interval, kept the first request under way or made the clicks follow the
        // last ones within the interval, they are clicked again.
        quint64 lastClick = 0;
        for (int attempt = 0; attempt < 5; ++attempt) {
            QList<quint64> times;
            int releases = 0;
            bool transferBusy = false;
            const Watch watch([&](const QObject* receiver, const QEvent& event) {
                if (receiver != button)
                    return;
                // The second of two quick clicks comes as a double click.
                if (event.type() == QEvent::MouseButtonPress
                    || event.type() == QEvent::MouseButtonDblClick) {
                    times << static_cast<const QInputEvent&>(event).timestamp();
                    // A click taken for a new one would find no free transfer, and send
                    // nothing.
                    transferBusy = transferBusy
                                   || (times.size() > 1 && sender->state() == StatusLine::Sending);
                } else if (event.type() == QEvent::MouseButtonRelease) {
                    ++releases;
                }
            });
            const qsizetype before = t->gatewayRequests().size();
            // While the program takes each click as it comes.
            QProcess xdotool;
            xdotool.start("xdotool", {"click", "--repeat", "3", "--delay", QString::number(apartMs),
                                      "1"});
            QTRY_COMPARE_WITH_TIMEOUT(releases, 3, patienceMs);
            QVERIFY(xdotool.state() == QProcess::NotRunning || xdotool.waitForFinished());
            QCOMPARE(xdotool.exitCode(), 0);
            QTRY_COMPARE_WITH_TIMEOUT(t->find<QLabel>("lbStat")->text(), idleStatus, patienceMs);
            const quint64 previous = std::exchange(lastClick, times.last());
            const auto apart = [&](int a, int b) { return qint64(times.at(b) - times.at(a)); };
            // Each within the interval of the one before; 220 ms apart, the third past the
            // interval after the first.
            const bool paced = times.size() == 3 && qint64(times.first() - previous) >= interval
                               && apart(0, 1) < interval && apart(1, 2) < interval
                               && (2 * apartMs < interval || apart(0, 2) >= interval);
            if (paced && !transferBusy) {
                QCOMPARE(t->gatewayRequests().size() - before, 1);
                return;
            }
        }
        QFAIL("the X server never delivered the clicks at their pace");
    }

    // The row that "удалить" and "выбрать абонента" act on is the highlighted one, even after
    // a click beside the rows; Enter chooses it.
    void gridActsOnTheHighlightedRow()
    {
        QVERIFY(t->start());
        QVERIFY(t->pressCtrl(Qt::Key_L));
        Form* book = form(FormId::Form3);
        QVERIFY(activeWithFocus(book, grid()));
        QWidget* viewport = grid()->viewport();
        const auto rowAt = [this](int row) {
            return grid()->visualRect(grid()->model()->index(row, 2)).center();
        };
        const auto highlighted = [this] {
            const QModelIndexList rows = grid()->selectionModel()->selectedRows();
            return rows.size() == 1 ? rows.first().row() : -1;
        };
        QTest::mouseClick(viewport, Qt::LeftButton, {}, rowAt(1));
        QCOMPARE(highlighted(), 1);
        QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(viewport->width() / 2,
                                                               viewport->height() - 5));
        QCOMPARE(highlighted(), grid()->currentIndex().row());
        click(book, "Label6");
        QCOMPARE(grid()->model()->index(1, 1).data().toString(), "Oleg");   // Anna is gone
        QCOMPARE(highlighted(), grid()->currentIndex().row());

        QTest::mouseClick(viewport, Qt::LeftButton, {}, rowAt(0));
        QVERIFY(activeWithFocus(book, grid()));
        press(Qt::Key_Return);
        QCOMPARE(t->find<QLineEdit>("txtPhone")->text(), "111");
        QVERIFY(!form(FormId::Form3));
    }

    // Row numbers of up to six digits show whole, beside every other column; the headings
    // stay over their columns.
    void rowNumbersShowWhole()
    {
        QByteArray book;
        for (int i = 0; i < 100000; ++i)
            book += "a|b|" + QByteArray::number(i) + "|d\r\n";
        t->writeFile("abooks.kvd", book);
        QVERIFY(t->start());
        QVERIFY(t->pressCtrl(Qt::Key_L));
        Form* f = form(FormId::Form3);
        const QFontMetrics metrics(grid()->font());
        QVERIFY(grid()->columnWidth(0) > metrics.horizontalAdvance("100000"));
        int widths = 0;
        for (int c = 0; c < 5; ++c) {
            const QLabel* heading = label(f, qPrintable(QStringLiteral("Label%1").arg(c + 1)));
            const int left = grid()->x() + grid()->frameWidth() + widths;
            widths += grid()->columnWidth(c);
            const int middle = heading->geometry().center().x();
            QVERIFY2(middle > left && middle < grid()->x() + grid()->frameWidth() + widths,
                     qPrintable(heading->text() + " is not over its column"));
        }
        // Every column in sight, in the window's own size.
        QVERIFY(widths <= grid()->viewport()->width());
        QVERIFY(!grid()->horizontalScrollBar()->isVisible());
        QCOMPARE(f->size(), QSize(8775 / 15, 6495 / 15));
    }

    // A frame's top line runs through the middle of its caption, and what the frame holds
    // lies below that line.
    void framesRunThroughTheirCaptions()
    {
        QVERIFY(t->start());
        for (Frame* frame : t->form1->findChildren<Frame*>()) {
            if (frame->title().isEmpty())
                continue;
            // The first row of the border, read at the right edge, away from the caption.
            const QImage image = frame->grab().toImage();
            const QRgb background = image.pixel(image.width() - 3, 0);
            int line = 0;
            while (line < image.height() && image.pixel(image.width() - 3, line) == background)
                ++line;
            const int captionMiddle = frame->fontMetrics().height() / 2;
            QVERIFY2(qAbs(line - captionMiddle) <= 1, qPrintable(frame->title()));
            for (QWidget* child : frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (child->isHidden())
                    continue;
                QVERIFY2(child->y() > line,
                         qPrintable(child->objectName() + " is cut by " + frame->title()));
            }
        }
    }

    // Windows are centred with their title bars: the main window on the screen, the others
    // on the main window.
    void windowsAreCentred()
    {
        QVERIFY(t->start());
        QVERIFY(QTest::qWaitForWindowActive(t->form1, patienceMs));
        const auto centredOn = [](const QWidget* window, QPoint centre) {
            const std::optional<QRect> frame = managedFrameOf(window);
            return frame && (frame->center() - centre).manhattanLength() <= 2;
        };
        QTRY_VERIFY_WITH_TIMEOUT(
            centredOn(t->form1, t->form1->screen()->availableGeometry().center()), patienceMs);
        for (const auto& [key, id] : {std::pair(Qt::Key_P, FormId::Form2),
                                      std::pair(Qt::Key_L, FormId::Form3)}) {
            QVERIFY(t->pressCtrl(key));
            QWidget* w = form(id);
            QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), w, patienceMs);
            QTRY_VERIFY_WITH_TIMEOUT(centredOn(w, managedFrameOf(t->form1)->center()), patienceMs);
        }
    }

    // Keys beside the label buttons, each shown in its button's tool tip. The profile:
    // Ctrl+S saves until its label is done, Esc closes. The done label stays in the Tab
    // chain, where Space and Enter press nothing.
    void profileKeys()
    {
        QVERIFY(t->start());
        QVERIFY(t->pressCtrl(Qt::Key_P));
        Form* profile = form(FormId::Form2);
        QVERIFY(activeWithFocus(profile, field(profile, 2)));
        typeText(focused(), "Петров");
        press(Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(t->readFile("profile.kvd"),
                 QByteArray("Ivan\r\n\xCF\xE5\xF2\xF0\xEE\xE2\r\n\r\n\r\n\r\n"));
        typeText(focused(), "!");
        press(Qt::Key_S, Qt::ControlModifier);   // the label is done: nothing is saved
        QVERIFY(!t->readFile("profile.kvd").contains('!'));
        QLabel* save = label(profile, "Label6");
        QCOMPARE(save->text(), "изменения внесены");
        for (int i = 0; i < 5; ++i)
            press(Qt::Key_Tab);
        QCOMPARE(focused(), save);
        for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return})
            press(key);
        QVERIFY(!t->readFile("profile.kvd").contains('!'));
        press(Qt::Key_Tab);
        QCOMPARE(focused(), label(profile, "Label7"));
        QCOMPARE(label(profile, "Label6")->toolTip(), "Ctrl+S");
        QCOMPARE(label(profile, "Label7")->toolTip(), "Esc");
        press(Qt::Key_Escape);
        QTRY_VERIFY(!form(FormId::Form2));
    }

    // The add-subscriber window: Enter in any field adds, Esc closes.
    void addSubscriberKeys()
    {
        t->writeFile("abooks.kvd", "");
        QVERIFY(t->start());
        QVERIFY(t->pressCtrl(Qt::Key_Insert));
        Form* adder = form(FormId::Form4);
        QVERIFY(activeWithFocus(adder, field(adder, 1)));
        const QStringList values{"a", "b", "c", "d"};
        for (int i = 0; i < 4; ++i) {
            if (i > 0)
                press(Qt::Key_Tab);
            typeText(focused(), values.at(i));
        }
        QCOMPARE(focused(), field(adder, 4));
        press(Qt::Key_Return);
        QCOMPARE(t->readFile("abooks.kvd"), QByteArray("a|b|c|d\r\n"));
        QCOMPARE(t->answerer.boxes.last().title, "Запись данных");
        QVERIFY(activeWithFocus(adder, field(adder, 1)));
        typeText(focused(), "x");
        press(Qt::Key_Enter);
        QCOMPARE(t->answerer.boxes.last().text, "Заполните все поля!");
        QCOMPARE(label(adder, "Label5")->toolTip(), "Enter");
        QCOMPARE(label(adder, "Label7")->toolTip(), "Esc");
        QVERIFY(activeWithFocus(adder, field(adder, 1)));
        press(Qt::Key_Escape);
        QTRY_VERIFY(!form(FormId::Form4));
        QVERIFY(form(FormId::Form3));
    }

    // The label buttons follow a window's fields in the tab chain, show a frame while they
    // have the focus, and Space or Enter presses the one that has it, before the window's own
    // Enter key does something else.
    void labelButtonsTakeTheKeyboard()
    {
        t->writeFile("abooks.kvd", "");
        QVERIFY(t->start());
        QVERIFY(t->pressCtrl(Qt::Key_Insert));
        Form* adder = form(FormId::Form4);
        QVERIFY(activeWithFocus(adder, field(adder, 1)));
        QStringList chain;
        for (int i = 0; i < 7; ++i) {
            chain.append(focused()->objectName());
            typeText(focused(), "x");   // into the fields; a label takes no text
            press(Qt::Key_Tab);
        }
        QCOMPARE(chain, QStringList({"Text1", "Text2", "Text3", "Text4", "Label5", "Label7",
                                     "Text1"}));

        // On "закрыть форму": framed, and Enter closes without adding the filled fields.
        press(Qt::Key_Backtab);
        press(Qt::Key_Backtab);
        QLabel* close = label(adder, "Label7");
        QCOMPARE(focused(), close);
        const QImage framed = close->grab().toImage();
        press(Qt::Key_Tab);
        QCOMPARE(focused(), field(adder, 1));
        QVERIFY(close->grab().toImage() != framed);
        press(Qt::Key_Backtab);
        QCOMPARE(close->grab().toImage(), framed);
        press(Qt::Key_Return);
        QTRY_VERIFY(!form(FormId::Form4));
        QCOMPARE(t->readFile("abooks.kvd"), QByteArray());

        // In the book that opens then, Space on "добавить" opens the add-subscriber window.
        Form* book = form(FormId::Form3);
        QVERIFY(book);
        QVERIFY(activeWithFocus(book, grid()));
        press(Qt::Key_Tab);
        QCOMPARE(focused(), label(book, "Label10"));
        press(Qt::Key_Space);
        QTRY_VERIFY(form(FormId::Form4));
    }

    // The group send from the keyboard alone: Tab goes round its controls, Space on "всех"
    // ticks everyone, Ctrl+Enter from the message sends, Esc closes.
    void groupSendKeys()
    {
        QVERIFY(t->start());
        QVERIFY(t->pressCtrl(Qt::Key_G));
        Form* group = form(FormId::GroupSend);
        QVERIFY(group);
        QVERIFY(activeWithFocus(group, group->findChild<QTableView*>("grid")));
        QStringList chain;
        for (int i = 0; i < 10; ++i) {
            chain.append(focused()->objectName());
            press(Qt::Key_Tab);
        }
        // "Остановить" is disabled while nothing goes out.
        QCOMPARE(chain, QStringList({"grid", "allButton", "noneButton", "txtMessage", "txtName",
                                     "sendButton", "newButton", "closeButton", "findField",
                                     "grid"}));
        QCOMPARE(focused()->objectName(), "allButton");
        press(Qt::Key_Space);
        QCOMPARE(group->findChild<QLabel*>("chosenLabel")->text(), "Выбрано: 3 из 3");
        press(Qt::Key_Tab);
        press(Qt::Key_Tab);
        QCOMPARE(focused()->objectName(), "txtMessage");
        typeText(focused(), "Завтра");
        press(Qt::Key_Return, Qt::ControlModifier);
        QTRY_COMPARE_WITH_TIMEOUT(t->gatewayRequests().size(), 3, 20000);
        QTRY_VERIFY(label(group, "sendButton")->isEnabled());
        press(Qt::Key_Escape);
        QTRY_VERIFY(!form(FormId::GroupSend));
    }

    // The journal from the keyboard alone: it opens with the grid in hand; Tab goes round the
    // find field, the grid, the filters and the buttons; a filter changes by its arrows;
    // Ctrl+F goes to the find field and Esc back; the clean-up's dialog comes up with its day
    // in hand and Esc leaves it; Esc closes the window.
    void journalKeys()
    {
        QVERIFY(t->start());
        sending::Journal journal(t->dir.path());
        for (const bool sent : {true, false}) {
            quint64 number = 0;
            QCOMPARE(journal.goingOut({"79160000001", "", "Прием", "Клиника", std::nullopt}, number),
                     textfiles::FileStatus::Ok);
            QCOMPARE(journal.ended(number, sent ? sending::Ending::Sent : sending::Ending::NotSent,
                                   "Нет"),
                     textfiles::FileStatus::Ok);
        }
        const QByteArray before = t->readFile("journal.kvd");
        QPointer<JournalWindow> window = new JournalWindow(journal, std::chrono::milliseconds(500));
        const auto closeWindow = qScopeGuard([&window] { delete window.data(); });
        windowkit::bringUp(window);
        auto* grid = window->findChild<QTableView*>("grid");
        QVERIFY(activeWithFocus(window, grid));
        QStringList chain;
        for (int i = 0; i < 9; ++i) {
            chain.append(focused()->objectName());
            press(Qt::Key_Tab);
        }
        QCOMPARE(chain, QStringList({"grid", "periodBox", "outcomeBox", "resendButton",
                                     "csvButton", "cleanButton", "closeButton", "findField",
                                     "grid"}));
        press(Qt::Key_Tab);
        QCOMPARE(focused()->objectName(), "outcomeBox");
        press(Qt::Key_Down);
        QCOMPARE(window->findChild<QComboBox*>("outcomeBox")->currentText(), "отправлено");
        QCOMPARE(grid->model()->rowCount(), 1);
        press(Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(focused()->objectName(), "findField");
        press(Qt::Key_Escape);
        QVERIFY(activeWithFocus(window, grid));

        // From inside the dialog's own loop, once it is up.
        bool dayInHand = false;
        QTimer::singleShot(0, this, [&] {
            dayInHand = QTest::qWaitFor([] { return qobject_cast<QDateEdit*>(focused()); },
                                        patienceMs);
            press(Qt::Key_Escape);
        });
        press(Qt::Key_Delete, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(dayInHand);
        QVERIFY(activeWithFocus(window, grid));
        QCOMPARE(t->readFile("journal.kvd"), before);
        press(Qt::Key_Escape);
        QTRY_VERIFY(!window);
    }

    // The book: Delete deletes the current row (the file only changes on a save), Ctrl+S
    // saves, Esc closes.
    void bookKeys()
    {
        QVERIFY(t->start());
        QVERIFY(t->pressCtrl(Qt::Key_L));
        Form* book = form(FormId::Form3);
        QVERIFY(activeWithFocus(book, grid()));
        press(Qt::Key_Down);
        press(Qt::Key_Delete);
        QCOMPARE(grid()->model()->index(1, 1).data().toString(), "Oleg");
        QCOMPARE(t->readFile("abooks.kvd"), threeLines);
        press(Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(t->readFile("abooks.kvd"),
                 QByteArray("Ivan|Petrov|111|ivan@mail.ru\r\nOleg| |333|\r\n"));
        QCOMPARE(label(book, "Label6")->toolTip(), "Del");
        QCOMPARE(label(book, "Label8")->toolTip(), "Ctrl+S");
        QCOMPARE(label(book, "Label9")->toolTip(), "Enter");
        QCOMPARE(label(book, "Label7")->toolTip(), "Esc");
        QVERIFY(activeWithFocus(book, grid()));
        press(Qt::Key_Escape);
        QTRY_VERIFY(!form(FormId::Form3));

        // Ctrl+Ins adds a subscriber, as "добавить" does.
        QVERIFY(t->pressCtrl(Qt::Key_L));
        book = form(FormId::Form3);
        QVERIFY(activeWithFocus(book, grid()));
        QCOMPARE(label(book, "Label10")->toolTip(), "Ctrl+Ins");
        press(Qt::Key_Insert, Qt::ControlModifier);
        QTRY_VERIFY(form(FormId::Form4));
        QTRY_VERIFY(!form(FormId::Form3));
    }

    // The main window keeps the X window it was first shown in when the browser engine
    // arrives after the first paint: it is not unmapped and mapped again, and the page shows
    // in it on screen.
    void mainWindowIsMappedOnce()
    {
        const QColor pageColour(0x12, 0x34, 0x56);
        t->server.page = "<html><body style='background:#123456'>page</body></html>";
        QVERIFY(t->start());
        QVERIFY(QTest::qWaitForWindowExposed(t->form1));
        const WId shown = t->form1->winId();
        // What the X server shows of the window, not what the widgets would paint.
        const auto pageOnScreen = [&] {
            const QImage screen = t->form1->screen()->grabWindow(shown).toImage();
            const QWidget* browser = control(Control::Browser);
            return screen.pixelColor(browser->mapTo(t->form1, browser->rect().center()))
                == pageColour;
        };
        QTRY_VERIFY(control(Control::Browser));
        QTRY_VERIFY_WITH_TIMEOUT(pageOnScreen(), 20000);
        QCOMPARE(t->form1->winId(), shown);
        QVERIFY(t->form1->isVisible());
    }

    // Started by a user who has turned OpenGL off, the real program shows its window and its
    // browser engine, and runs on.
    void startsWithoutOpenGL()
    {
        QTemporaryDir appDir;
        QVERIFY(installProgram(appDir));
        QProcess quorvel;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_XCB_GL_INTEGRATION", "none");
        quorvel.setProcessEnvironment(environment);
        quorvel.start(appDir.filePath("quorvel"));
        QVERIFY(mainWindowOf(quorvel));
        // The engine's processes are the program's children once its browser is there.
        const QString pid = QString::number(quorvel.processId());
        QTRY_VERIFY_WITH_TIMEOUT(QProcess::execute("pgrep", {"-P", pid}) == 0, 20000);
        QCOMPARE(quorvel.state(), QProcess::Running);
        quorvel.terminate();
        QVERIFY(quorvel.waitForFinished());
    }

    // Started again from its folder while it runs minimised, the program brings up the one
    // that runs (restored, active) and ends; started from another folder it is a program of
    // its own, and one that crashed leaves nothing that stops the next start.
    void secondLaunchBringsUpTheFirst()
    {
        QTemporaryDir folder;
        QTemporaryDir otherFolder;
        QVERIFY(installProgram(folder) && installProgram(otherFolder));
        QProcess first;
        first.start(folder.filePath("quorvel"));
        const std::optional<QByteArray> window = mainWindowOf(first);
        QVERIFY(window);
        QVERIFY(xdotool({"windowminimize", "--sync", QString::fromLatin1(*window)}));
        QVERIFY(!xdotool({"search", "--all", "--onlyvisible", "--pid",
                          QString::number(first.processId()), "--name", "Отправка SMS-сообщений"}));

        // A launch that hands over ends by itself, and well.
        const auto launchAgain = [&] {
            QProcess again;
            again.start(folder.filePath("quorvel"));
            return again.waitForFinished(20000) && again.exitStatus() == QProcess::NormalExit
                   && again.exitCode() == 0;
        };
        QVERIFY(launchAgain());
        QTRY_COMPARE_WITH_TIMEOUT(xdotool({"getactivewindow"}), window, 20000);
        QCOMPARE(mainWindowOf(first), window);

        QProcess other;
        other.start(otherFolder.filePath("quorvel"));
        QVERIFY(mainWindowOf(other));
        QCOMPARE(other.state(), QProcess::Running);
        other.terminate();
        QVERIFY(other.waitForFinished());

        first.kill();
        QVERIFY(first.waitForFinished());
        QProcess afterCrash;
        afterCrash.start(folder.filePath("quorvel"));
        QVERIFY(mainWindowOf(afterCrash));
        QCOMPARE(afterCrash.state(), QProcess::Running);
        QVERIFY(launchAgain());
        afterCrash.terminate();
        QVERIFY(afterCrash.waitForFinished());
    }

    // A field of the information page takes a click and the keys typed after it, and Tab goes
    // on from the page to the window's own controls: the program as a user starts it, typed
    // into through the X server.
    void pageTakesTheKeyboard()
    {
        LoopbackServer server;
        // The page says when its field is pressed, and what the field holds after each key.
        server.page = "<html><body style='margin:0'><input style='position:absolute;left:10px;"
                      "top:10px;width:200px;height:30px' onmousedown=\"new Image().src='/down'\" "
                      "onkeyup=\"new Image().src='/typed?'+this.value\"></body></html>";
        QTemporaryDir appDir;
        QFile profile(appDir.filePath("profile.kvd"));
        QVERIFY(profile.open(QIODevice::WriteOnly));
        profile.write("\r\n\r\n\r\n\r\n\r\n");
        profile.close();
        QProcess quorvel;
        QByteArrayList said;
        connect(&quorvel, &QProcess::readyReadStandardOutput, this, [&] {
            while (quorvel.canReadLine())
                said.append(quorvel.readLine().trimmed());
        });
        quorvel.start(PROGRAM_WITH_PAGE, {appDir.path(), server.url("/content.html").toString()});
        const auto page = [&] {
            const auto line = std::find_if(said.begin(), said.end(),
                                           [](const QByteArray& l) { return l.startsWith("page"); });
            return line == said.end() ? QByteArray() : *line;
        };
        QTRY_VERIFY_WITH_TIMEOUT(!page().isEmpty(), 30000);
        const QByteArrayList topLeft = page().split(' ');
        QCOMPARE(topLeft.size(), 3);
        const int x = topLeft[1].toInt() + 60;
        const int y = topLeft[2].toInt() + 25;

        // A page takes a click only a moment after it has loaded and is shown (one before is
        // lost, for a user as for this test): the field is clicked until the page sees it.
        QSignalSpy requests(&server, &LoopbackServer::received);
        QVERIFY(xdotool({"mousemove", "--sync", QString::number(x), QString::number(y)}));
        for (int i = 0; server.count("/down") == 0 && i < 50; ++i) {
            QVERIFY(xdotool({"click", "1"}));
            requests.wait(200);
        }
        QVERIFY2(server.count("/down") > 0, "the page never saw the click");
        QTRY_COMPARE_WITH_TIMEOUT(said.last(), QByteArray("focus WebBrowser1"), 20000);
        QVERIFY(xdotool({"type", "--delay", "50", "abc"}));
        QTRY_VERIFY_WITH_TIMEOUT(server.count("/typed?abc") == 1, 20000);

        QVERIFY(xdotool({"key", "Tab"}));
        QTRY_VERIFY_WITH_TIMEOUT(said.last().startsWith("focus ")
                                     && said.last() != "focus WebBrowser1",
                                 20000);
        QCOMPARE(said.last(), QByteArray("focus txtPhone"));
        QCOMPARE(quorvel.state(), QProcess::Running);
        quorvel.terminate();
        QVERIFY(quorvel.waitForFinished());
    }

    // Under a file-size limit the real program refuses the write it cannot make and keeps
    // running; the limit would otherwise kill it.
    void fileSizeLimitIsRefusedNotFatal()
    {
        QTemporaryDir appDir;
        const QString program = appDir.filePath("quorvel");
        QVERIFY(QFile::copy(QUORVEL_BINARY, program));
        QProcess quorvel;
        quorvel.setChildProcessModifier([] {
            const rlimit fourBytes{4, 4};
            setrlimit(RLIMIT_FSIZE, &fourBytes);
        });
        quorvel.start(program);   // no profile yet: it is created after the first-start notice
        QVERIFY(quorvel.waitForStarted());
        // Its windows are another program's: found and typed into through the X server.
        const QString noticeTitle = QStringLiteral("Первая загрузка Quorvel");
        const std::optional<QByteArray> notice =
            xdotool({"search", "--sync", "--onlyvisible", "--name", noticeTitle});
        QVERIFY(notice);
        // One Return, once the notice has the keyboard, as a command of its own: a key sent
        // to a window that closes on its press loses its release, and the X server would go
        // on repeating it into the next box.
        QVERIFY(xdotool({"windowactivate", "--sync", QString::fromLatin1(*notice)}));
        QTRY_COMPARE_WITH_TIMEOUT(xdotool({"getwindowfocus"}), notice, 20000);
        QVERIFY(xdotool({"key", "Return"}));
        QTRY_VERIFY_WITH_TIMEOUT(!xdotool({"search", "--onlyvisible", "--name", noticeTitle}),
                                 20000);
        QVERIFY2(xdotool({"search", "--sync", "--onlyvisible", "--name", "Ошибка профайла"}),
                 "no refusal was shown");
        QCOMPARE(quorvel.state(), QProcess::Running);
        QVERIFY(!QFile::exists(appDir.filePath("profile.kvd")));
        quorvel.kill();
        quorvel.waitForFinished();
    }
};

QTEST_MAIN(DesktopTest)
#include "tst_desktop.moc"
