#pragma once

#include <QEventLoop>
#include <QObject>
#include <QString>
#include <chrono>

class QWidget;

namespace windowkit {

enum class MessageKind { Information, Critical };

// A modal box with one OK button; returns when the user has closed it.
void ShowMessage(const QString& text, const QString& title, MessageKind kind);

// Shown, not minimised, on top and the active window, with the keyboard focus.
void bringUp(QWidget* window);

// Ends the program at once, even from inside a wait: every wait then returns false.
void End();

// A big file's rows were many small blocks: the memory they freed goes back to the system
// once the window that showed them is gone.
void returnFreedMemory();

// The directory of the program's executable, where the data files live.
QString AppDir();

// The waits run a nested event loop, so every handler of every window goes on running
// meanwhile. They return false when the program is ending: the caller must then return
// at once and touch nothing more.
// `flags` may hold back the user's input meanwhile.
bool waitFor(std::chrono::milliseconds duration,
             QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents);
// A wait while a data file is held by another program: the windows stay painted and their
// timers run, and the user's input waits for the outcome.
bool waitForFile(std::chrono::milliseconds duration);

template <typename Sender, typename Signal>
bool waitForSignal(const Sender* sender, Signal signal)
{
    QEventLoop loop;
    constexpr int done = 1;
    QObject::connect(sender, signal, &loop, [&loop] { loop.exit(done); });
    return loop.exec() == done;
}

} // namespace windowkit
