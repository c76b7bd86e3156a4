#include "windowkit/SinglePress.h"

#include "windowkit/KeyRepeats.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleHints>
#include <QWidget>

#include <utility>

namespace windowkit {

namespace {

bool pressesButton(const QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        return static_cast<const QMouseEvent*>(event)->button() == Qt::LeftButton;
    case QEvent::KeyPress:
        switch (static_cast<const QKeyEvent*>(event)->key()) {
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Select:
            return true;
        default:
            return false;
        }
    default:
        return false;
    }
}

} // namespace

SinglePress::SinglePress(QWidget* button)
    : QObject(button)
{
    KeyRepeats::watch();
    button->installEventFilter(this);
}

bool SinglePress::eventFilter(QObject*, QEvent* event)
{
    if (!pressesButton(event))
        return false;
    if (event->type() == QEvent::KeyPress
        && KeyRepeats::isRepeat(*static_cast<const QKeyEvent*>(event)))
        return true;
    const quint64 now = static_cast<const QInputEvent*>(event)->timestamp();
    // An event that carries no time (made by a program, not the desktop) is a press of its own.
    if (now == 0)
        return false;
    // Each press opens the interval anew: clicks in a row, each soon after the one before,
    // are one gesture however long the row.
    const quint64 previous = std::exchange(lastPress, now);
    const auto interval = quint64(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    return previous != 0 && now >= previous && now - previous < interval;
}

} // namespace windowkit
