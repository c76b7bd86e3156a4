#include "windowkit/ClickableLabel.h"

#include <QAccessibleWidget>
#include <QMouseEvent>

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
        if (action == pressAction() && widget()->isEnabled())
            emit static_cast<ClickableLabel*>(widget())->clicked();
        else
            QAccessibleWidget::doAction(action);
    }
};

QAccessibleInterface* asButton(const QString& className, QObject* object)
{
    // Asked once for each class up from the object's own: answering at its own class is enough.
    auto* label = qobject_cast<ClickableLabel*>(object);
    if (!label || className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    return new LabelAsButton(label);
}

void announceAsButtons()
{
    static const bool installed = [] {
        QAccessible::installFactory(asButton);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

ClickableLabel::ClickableLabel(QWidget* parent)
    : QLabel(parent)
{
    announceAsButtons();
}

ClickableLabel::ClickableLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    announceAsButtons();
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
        emit clicked();
}

} // namespace windowkit
