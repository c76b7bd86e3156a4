#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <vector>

class QKeyEvent;

namespace windowkit {

// Keys typed while a window just shown waits for the window system to activate it (a
// moment on any desktop, longer on a Wayland compositor) would land in the window that is
// still active. They are held and handed to the new window once it is active; if it never
// becomes active, or the user clicks elsewhere, they go where they were headed.
// Keys with Ctrl, Alt or Meta are not held: they are commands for the window they reach.
class TypeAhead : public QObject
{
public:
    // Holds the keys for `window`, which must be shown but not yet active.
    static void holdFor(QWidget* window);

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override;

private:
    struct Held {
        QPointer<QObject> receiver;
        std::unique_ptr<QKeyEvent> event;
    };

    explicit TypeAhead(QWidget* window);
    bool holds(QObject* receiver, const QKeyEvent& key) const;
    // Hands the held keys to the new window, or back to where they were headed.
    void finish(bool toWindow);

    QPointer<QWidget> window;
    std::vector<Held> held;
    QTimer patience;
    bool activated = false;
    bool finished = false;
};

} // namespace windowkit
