#include "panel/PageFocus.h"

#include <QAccessibleInterface>
#include <QKeyEvent>
#include <QWidget>

namespace {

// The engine moves the focus in its own process, and tells of it some moments later: it is
// looked for this often, until this many looks have found nothing new.
constexpr int checkMs = 50;
constexpr int checks = 100;

} // namespace

PageFocus::PageFocus(QWidget* view, std::function<void(const QString&)> announce)
    : QObject(view)
    , view(view)
    , announce(std::move(announce))
{
    settling.setInterval(checkMs);
    connect(&settling, &QTimer::timeout, this, &PageFocus::check);
}

void PageFocus::watch(QWidget* input)
{
    input->installEventFilter(this);
}

bool PageFocus::eventFilter(QObject* watched, QEvent* event)
{
    bool moves = false;
    switch (event->type()) {
    case QEvent::FocusIn:
        // Come from outside the page: its element is told of anew.
        told = 0;
        moves = true;
        break;
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        moves = key == Qt::Key_Tab || key == Qt::Key_Backtab;
        break;
    }
    case QEvent::FocusOut:
        settling.stop();
        break;
    default:
        break;
    }
    if (moves && QAccessible::isActive()) {
        checksLeft = checks;
        settling.start();
    }
    return QObject::eventFilter(watched, event);
}

void PageFocus::check()
{
    if (--checksLeft <= 0)
        settling.stop();
    QAccessibleInterface* browser = QAccessible::queryAccessibleInterface(view);
    QAccessibleInterface* page = browser ? browser->child(0) : nullptr;
    QAccessibleInterface* focused = page ? page->focusChild() : nullptr;
    // On the page as a whole, the engine's own event has said it.
    if (!focused || focused == page || !focused->isValid()
        || QAccessible::uniqueId(focused) == told)
        return;
    const QAccessible::State state = focused->state();
    if (!state.focused)
        return;
    settling.stop();
    told = QAccessible::uniqueId(focused);
    QAccessibleEvent focus(focused, QAccessible::Focus);
    QAccessible::updateAccessibility(&focus);
    // A text field's focus was taken without a word: it is said here.
    if (focused->role() != QAccessible::EditableText && !state.editable)
        return;
    QString text = focused->text(QAccessible::Name);
    text += text.isEmpty() ? QStringLiteral("поле ввода") : QStringLiteral(", поле ввода");
    const QString value = focused->text(QAccessible::Value);
    if (!value.isEmpty() && !state.passwordEdit)
        text += QStringLiteral(": ") + value;
    announce(text);
}
