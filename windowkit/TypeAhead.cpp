#include "windowkit/TypeAhead.h"

#include <QApplication>
#include <QKeyEvent>

namespace windowkit {

namespace {
// Longer than any compositor takes to activate a window it maps.
constexpr int activationTimeoutMs = 2000;
// Keys are held for the window shown last only.
QPointer<TypeAhead> holding;
} // namespace

void TypeAhead::holdFor(QWidget* window)
{
    if (holding)
        holding->finish(false);
    holding = new TypeAhead(window);
}

TypeAhead::TypeAhead(QWidget* window)
    : QObject(qApp), window(window)
{
    qApp->installEventFilter(this);
    patience.setSingleShot(true);
    connect(&patience, &QTimer::timeout, this, [this] { finish(false); });
    connect(window, &QObject::destroyed, this, [this] { finish(false); });
    patience.start(activationTimeoutMs);
}

bool TypeAhead::holds(QObject* receiver, const QKeyEvent& key) const
{
    auto* widget = qobject_cast<QWidget*>(receiver);
    if (!widget || activated)
        return false;
    constexpr Qt::KeyboardModifiers commands = Qt::ControlModifier | Qt::AltModifier
                                               | Qt::MetaModifier;
    return widget->window() != window && !(key.modifiers() & commands);
}

bool TypeAhead::eventFilter(QObject* receiver, QEvent* event)
{
    switch (event->type()) {
    case QEvent::WindowActivate:
        // The focus moves into the window after this event: the keys follow it there.
        if (receiver == window && !activated) {
            activated = true;
            QMetaObject::invokeMethod(this, [this] { finish(true); }, Qt::QueuedConnection);
        }
        break;
    case QEvent::MouseButtonPress:
        // A click elsewhere: the user has turned away from the new window.
        if (!activated && receiver->isWidgetType()
            && static_cast<QWidget*>(receiver)->window() != window)
            finish(false);
        break;
    case QEvent::ShortcutOverride:
        // A key held for the new window triggers no shortcut of the old one.
        if (holds(receiver, *static_cast<QKeyEvent*>(event))) {
            event->accept();
            return true;
        }
        break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const auto& key = *static_cast<QKeyEvent*>(event);
        if (holds(receiver, key)) {
            held.push_back({receiver, std::unique_ptr<QKeyEvent>(key.clone())});
            return true;
        }
        break;
    }
    default:
        break;
    }
    return false;
}

void TypeAhead::finish(bool toWindow)
{
    if (finished)
        return;
    finished = true;
    qApp->removeEventFilter(this);
    patience.stop();
    for (Held& h : held) {
        QObject* target = toWindow ? QApplication::focusWidget() : h.receiver.data();
        if (toWindow && !target)
            target = window;
        if (target)
            QCoreApplication::sendEvent(target, h.event.get());
    }
    held.clear();
    deleteLater();
}

} // namespace windowkit
