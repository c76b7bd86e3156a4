/*
 * Keeps a timed record of two kinds of entries: marks a test adds by name, and the Show and Hide
 * events of objects whose names were given. Every timestamp comes from one clock that starts when
 * the log is made.
 */
#include "tests/support/EventLog.h"

#include <QApplication>
#include <QEvent>

EventLog::EventLog(const QStringList& watchedNames)
    : watched(watchedNames.begin(), watchedNames.end())
{
    clock.start();
    // Filtering at the application level means widgets created after the log are seen too.
    qApp->installEventFilter(this);
}

void EventLog::mark(const QString& what)
{
    entries.append({what, clock.elapsed()});
}

QStringList EventLog::events() const
{
    QStringList out;
    for (const Entry& e : entries)
        out << e.what;
    return out;
}

qint64 EventLog::at(const QString& what) const
{
    for (const Entry& e : entries) {
        if (e.what == what)
            return e.ms;
    }
    return -1;
}

bool EventLog::eventFilter(QObject* object, QEvent* event)
{
    const bool shown = event->type() == QEvent::Show;
    if ((shown || event->type() == QEvent::Hide) && watched.contains(object->objectName()))
        mark(object->objectName() + (shown ? " shown" : " hidden"));
    // The log only observes: returning false lets each event go on as usual.
    return false;
}
