#include "windowkit/WindowServices.h"

#include "windowkit/Centring.h"
#include "windowkit/SinglePress.h"
#include "windowkit/TypeAhead.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGridLayout>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace windowkit {

namespace {

// The window manager cuts a title that is wider than its box: leave room for the whole
// title beside the title bar's icon and buttons.
void widenForTitle(QMessageBox& box)
{
    constexpr int iconAndButtons = 96;
    QFont titleFont = box.font();
    titleFont.setBold(true);
    const int width = QFontMetrics(titleFont).horizontalAdvance(box.windowTitle())
                      + iconAndButtons;
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (grid) {
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
}

} // namespace

void ShowMessage(const QString& text, const QString& title, MessageKind kind)
{
    // The window the user works in raised it: the box stands over that window, and the
    // keyboard goes back there when it closes.
    const QPointer<QWidget> owner = QApplication::activeWindow();
    const QPointer<QMessageBox> box = new QMessageBox(
        kind == MessageKind::Critical ? QMessageBox::Critical : QMessageBox::Information, title,
        text, QMessageBox::Ok, owner);
    // What a box says can be copied, an address it names for one.
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A key still held from before the box came up does not close it: only a fresh press.
    new SinglePress(box->button(QMessageBox::Ok));
    widenForTitle(*box);
    box->adjustSize();
    centreWindow(box, owner);
    box->exec();
    delete box.data();
    if (owner)
        owner->activateWindow();
}

void bringUp(QWidget* window)
{
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
    // Activation is the window system's to give; until it does, keys typed for this
    // window would reach the one still active.
    if (QApplication::activeWindow() && !window->isActiveWindow())
        TypeAhead::holdFor(window);
}

void End()
{
    // Leaves every running event loop, the nested ones of the waits included; a loop
    // started after this returns at once.
    QCoreApplication::exit(0);
}

void returnFreedMemory()
{
#ifdef __GLIBC__
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { malloc_trim(0); },
                              Qt::QueuedConnection);
#endif
}

QString AppDir()
{
    return QCoreApplication::applicationDirPath();
}

bool waitFor(std::chrono::milliseconds duration, QEventLoop::ProcessEventsFlags flags)
{
    QEventLoop loop;
    constexpr int done = 1;
    // QTimer runs on the monotonic clock: setting the wall clock cannot stretch the wait.
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&loop] { loop.exit(done); });
    timer.start(duration);
    return loop.exec(flags) == done;
}

bool waitForFile(std::chrono::milliseconds duration)
{
    return waitFor(duration, QEventLoop::ExcludeUserInputEvents);
}

} // namespace windowkit
