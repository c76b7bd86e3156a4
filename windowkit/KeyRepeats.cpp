#include "windowkit/KeyRepeats.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>

namespace windowkit {

namespace {

QPointer<KeyRepeats> watching;

// The key itself, whatever the modifiers make of it; a key made by a program may have no
// scan code.
quint32 keyOf(const QKeyEvent& event)
{
    return event.nativeScanCode() != 0 ? event.nativeScanCode() : quint32(event.key());
}

} // namespace

KeyRepeats::KeyRepeats(QObject* application)
    : QObject(application)
{
    application->installEventFilter(this);
}

void KeyRepeats::watch()
{
    if (!watching)
        watching = new KeyRepeats(QCoreApplication::instance());
}

bool KeyRepeats::isRepeat(const QKeyEvent& press)
{
    if (press.isAutoRepeat())
        return true;
    // An event that carries no time (made by a program, not the desktop) is a press of its own.
    if (!watching || press.timestamp() == 0)
        return false;
    const auto release = watching->releases.constFind(keyOf(press));
    return release != watching->releases.cend() && *release == press.timestamp();
}

bool KeyRepeats::pressRepeats()
{
    return watching && watching->lastPressRepeats;
}

bool KeyRepeats::eventFilter(QObject*, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyRelease: {
        const auto* key = static_cast<const QKeyEvent*>(event);
        releases.insert(keyOf(*key), key->timestamp());
        break;
    }
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
        lastPressRepeats = isRepeat(*static_cast<const QKeyEvent*>(event));
        break;
    default:
        break;
    }
    return false;
}

} // namespace windowkit
