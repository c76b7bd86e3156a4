#include "windowkit/Centring.h"

#include <QEvent>
#include <QMargins>
#include <QPointer>
#include <QScreen>
#include <QWidget>

namespace windowkit {

namespace {

QMargins lastFrame;

QMargins frameAround(const QWidget& window)
{
    const QRect outer = window.frameGeometry();
    const QRect inner = window.geometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(),
            outer.right() - inner.right(), outer.bottom() - inner.bottom()};
}

void place(QWidget* window, const QWidget* owner, const QMargins& frame)
{
    const QRect area = owner && owner->isVisible() ? owner->frameGeometry()
                                                   : window->screen()->availableGeometry();
    QRect outer = window->geometry().marginsAdded(frame);
    outer.moveCenter(area.center());
    // A window's position is that of its frame.
    window->move(outer.topLeft());
}

// Keeps the window centred while its size settles (a message box finds its size as it is
// shown), until its frame arrives: then centres it once more and goes.
class FrameWatch : public QObject
{
public:
    FrameWatch(QWidget* window, const QWidget* owner)
        : QObject(window)
        , owner(owner)
    {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* window = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::Resize)
            place(window, owner, lastFrame);
        if (event->type() == QEvent::Move && window->isVisible()) {
            const QMargins frame = frameAround(*window);
            if (!frame.isNull()) {
                lastFrame = frame;
                place(window, owner, frame);
                deleteLater();
            }
        }
        return false;
    }

private:
    QPointer<const QWidget> owner;
};

} // namespace

void centreWindow(QWidget* window, const QWidget* owner)
{
    place(window, owner, lastFrame);
    new FrameWatch(window, owner);
}

} // namespace windowkit
