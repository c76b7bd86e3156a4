#include "windowkit/ClickableLabel.h"

#include "windowkit/KeyRepeats.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <utility>

namespace windowkit {

namespace {

// A button named by its accessible name or else its caption, which a screen reader presses.
class LabelAsButton : public QAccessibleWidget
{
public:
    explicit LabelAsButton(ClickableLabel* label)
        : QAccessibleWidget(label, QAccessible::Button)
    {
        addControllingSignal(QStringLiteral("clicked()"));
    }

    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name || !widget()->accessibleName().isEmpty())
            return QAccessibleWidget::text(t);
        return static_cast<const QLabel*>(widget())->text();
    }

    QStringList actionNames() const override
    {
        return QAccessibleWidget::actionNames() << pressAction();
    }

    void doAction(const QString& action) override
    {
        if (action == pressAction())
            label()->press();
        else
            QAccessibleWidget::doAction(action);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        if (label()->isInert())
            state.disabled = true;
        return state;
    }

private:
    ClickableLabel* label() const { return static_cast<ClickableLabel*>(widget()); }
};

QAccessibleInterface* asButton(const QString& className, QObject* object)
{
    // Asked once for each class up from the object's own: answering at its own class is enough.
    auto* label = qobject_cast<ClickableLabel*>(object);
    if (!label || className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    return new LabelAsButton(label);
}

bool pressesIt(const QKeyEvent* key)
{
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    return modifiers == Qt::NoModifier
           && (key->key() == Qt::Key_Space || key->key() == Qt::Key_Return
               || key->key() == Qt::Key_Enter);
}

} // namespace

ClickableLabel::ClickableLabel(QWidget* parent)
    : QLabel(parent)
{
    reachableByKeyboard();
}

ClickableLabel::ClickableLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    reachableByKeyboard();
}

void ClickableLabel::reachableByKeyboard()
{
    // Qt installs a factory once, however often it is asked to.
    QAccessible::installFactory(asButton);
    KeyRepeats::watch();
    // In the tab chain where it is made, which the windows make after the controls whose
    // order is fixed; a click leaves the focus where it was, as before.
    setFocusPolicy(Qt::TabFocus);
}

bool ClickableLabel::event(QEvent* event)
{
    // With the focus here, Space and Enter press this button, not a key the window gave to
    // another one (Enter adds, in the add-subscriber window).
    if (event->type() == QEvent::ShortcutOverride && pressesIt(static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QLabel::event(event);
}

void ClickableLabel::makeInert()
{
    if (std::exchange(inert, true))
        return;
    // The look of a disabled one: its text in the disabled colour whatever the window's state.
    QPalette p = palette();
    const QColor disabled = p.color(QPalette::Disabled, foregroundRole());
    p.setColor(QPalette::Active, foregroundRole(), disabled);
    p.setColor(QPalette::Inactive, foregroundRole(), disabled);
    setPalette(p);
    QAccessible::State changed;
    changed.disabled = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

void ClickableLabel::press()
{
    if (isEnabled() && !inert)
        emit clicked();
}

void ClickableLabel::keyPressEvent(QKeyEvent* event)
{
    if (!pressesIt(event)) {
        QLabel::keyPressEvent(event);
        return;
    }
    // A key held down presses it once.
    if (!KeyRepeats::isRepeat(*event))
        press();
}

void ClickableLabel::paintEvent(QPaintEvent* event)
{
    QLabel::paintEvent(event);
    if (!hasFocus())
        return;
    // The focus frame, dotted in the caption's colour, so that it shows on any background.
    QPainter painter(this);
    painter.setPen(QPen(palette().color(foregroundRole()), 1, Qt::DotLine));
    painter.drawRect(rect().adjusted(1, 1, -2, -2));
}

void ClickableLabel::mousePressEvent(QMouseEvent* event)
{
    pressed = event->button() == Qt::LeftButton;
}

void ClickableLabel::mouseReleaseEvent(QMouseEvent* event)
{
    const bool click = pressed && event->button() == Qt::LeftButton
                       && rect().contains(event->position().toPoint());
    pressed = false;
    if (click)
        press();
}

} // namespace windowkit
