#include "windowkit/SinglePress.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleHints>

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

SinglePress::SinglePress(QAbstractButton* button)
    : QObject(button)
{
    button->installEventFilter(this);
}

bool SinglePress::eventFilter(QObject*, QEvent* event)
{
    if (!pressesButton(event))
        return false;
    const auto* input = static_cast<const QInputEvent*>(event);
    if (event->type() == QEvent::KeyPress && static_cast<const QKeyEvent*>(event)->isAutoRepeat())
        return true;
    const quint64 now = input->timestamp();
    const auto interval = quint64(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    // An event that carries no time (made by a program, not the desktop) is a press of its own.
    if (now != 0 && lastPress != 0 && now >= lastPress && now - lastPress < interval)
        return true;
    lastPress = now;
    return false;
}

} // namespace windowkit
