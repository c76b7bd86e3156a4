/*
 * Watches Show events across the whole application. For each message box, it queues a call that
 * records the box's title, text and icon, runs the test's hook, and clicks Ok once the box's own
 * event loop is running.
 */
#include "tests/support/ModalAnswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QTest>

ModalAnswerer::ModalAnswerer()
{
    qApp->installEventFilter(this);
}

char* toString(const ModalAnswerer::Box& box)
{
    const QString text = QStringLiteral("\"%1\" / \"%2\" / icon %3")
                             .arg(box.title, box.text)
                             .arg(int(box.icon));
    return QTest::toString(text);
}

bool ModalAnswerer::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show) {
        if (auto* box = qobject_cast<QMessageBox*>(watched)) {
            // Answered from inside the box's own loop, once it runs.
            QMetaObject::invokeMethod(this, [this, box = QPointer(box)] { answer(box); },
                                      Qt::QueuedConnection);
        }
    }
    return false;
}

void ModalAnswerer::answer(const QPointer<QMessageBox>& box)
{
    // The box may already be destroyed or hidden by the time the queued call runs.
    if (!box || !box->isVisible())
        return;
    const Box seen{box->windowTitle(), box->text(), box->icon()};
    boxes.append(seen);
    if (whileShown)
        whileShown(seen);
    // Checked again, because whileShown runs test code that may destroy the box.
    if (box)
        box->button(QMessageBox::Ok)->click();
}
