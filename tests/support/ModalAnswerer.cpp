#include "ModalAnswerer.h"

#include <QAbstractButton>
#include <QApplication>

ModalAnswerer::ModalAnswerer()
{
    connect(&timer, &QTimer::timeout, this, &ModalAnswerer::poll);
    timer.start(10);
}

void ModalAnswerer::poll()
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible())
        return;
    const Box seen{box->windowTitle(), box->text(), box->icon()};
    boxes.append(seen);
    if (whileShown)
        whileShown(seen);
    box->button(QMessageBox::Ok)->click();
}
