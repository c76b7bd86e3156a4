#include "windowkit/Announce.h"

#include <QAccessibleWidget>
#include <QEvent>
#include <QLabel>
#include <QTableView>
#include <QTimer>

namespace windowkit {

namespace {

const char notificationProperty[] = "quorvelNotification";
const char announcerName[] = "announcer";

class NotificationAccessible : public QAccessibleWidget
{
public:
    explicit NotificationAccessible(QLabel* label)
        : QAccessibleWidget(label, QAccessible::Notification)
    {
    }
    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            return static_cast<QLabel*>(widget())->text();
        case QAccessible::Description:   // said with the text: never a stale tool tip
            return widget()->accessibleDescription();
        default:
            return QAccessibleWidget::text(t);
        }
    }
};

QAccessibleInterface* asNotification(const QString& className, QObject* object)
{
    auto* label = qobject_cast<QLabel*>(object);
    if (!label || className != u"QLabel" || !label->property(notificationProperty).toBool())
        return nullptr;
    return new NotificationAccessible(label);
}

void focusAnew(QWidget* window)
{
    // The window takes the focus for a moment, then its control: each is a change of focus
    // that a screen reader speaks.
    for (QWidget* w : {window, window->focusWidget()}) {
        if (!w)
            continue;
        QAccessibleEvent focus(w, QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    }
}

// Waits for the window's activation, after which the toolkit tells of the focus it restored.
class ActivationWatch : public QObject
{
public:
    explicit ActivationWatch(QWidget* window)
        : QObject(window)
    {
        window->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::WindowActivate) {
            QTimer::singleShot(0, watched, [window = static_cast<QWidget*>(watched)] {
                focusAnew(window);
            });
            deleteLater();
        }
        return false;
    }
};

// Tells of the current cell whenever its grid takes the focus.
class RowOnFocus : public QObject
{
public:
    explicit RowOnFocus(QTableView* grid)
        : QObject(grid)
    {
        grid->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn)
            QTimer::singleShot(0, this, [this, grid = static_cast<QTableView*>(watched)] {
                announceCurrentCell(grid);
            });
        return false;
    }

private:
    static void announceCurrentCell(QTableView* grid)
    {
        const QModelIndex current = grid->currentIndex();
        if (!grid->hasFocus() || !current.isValid())
            return;
        // The cell by the grid's own numbering of its children (Qt 6.4 counts the hidden
        // headers in).
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(grid);
        QAccessibleInterface* cell = table->tableInterface()->cellAt(current.row(),
                                                                     current.column());
        QAccessibleEvent focus(grid, QAccessible::Focus);
        focus.setChild(table->indexOfChild(cell));
        QAccessible::updateAccessibility(&focus);
    }
};

} // namespace

void announceRowOnFocus(QTableView* grid)
{
    new RowOnFocus(grid);
}

void readAsNotification(QLabel* label)
{
    QAccessible::installFactory(asNotification);   // once: Qt ignores a factory it has
    label->setProperty(notificationProperty, true);
}

void showAnew(QLabel* label)
{
    QAccessibleEvent shown(label, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

void announce(QWidget* window, const QString& text)
{
    auto* announcer = window->findChild<QLabel*>(QLatin1String(announcerName),
                                                 Qt::FindDirectChildrenOnly);
    if (!announcer) {
        // Never seen: it is there to be heard.
        announcer = new QLabel(window);
        announcer->setObjectName(QLatin1String(announcerName));
        announcer->hide();
        readAsNotification(announcer);
    }
    announcer->setText(text);
    showAnew(announcer);
}

void announceWhenActive(QWidget* window)
{
    if (window->isActiveWindow())
        QTimer::singleShot(0, window, [window] { focusAnew(window); });
    else
        new ActivationWatch(window);
}

} // namespace windowkit
