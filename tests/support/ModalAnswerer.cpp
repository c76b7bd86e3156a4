#include "ModalAnswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

ModalAnswerer::ModalAnswerer()
{
    connect(&timer, &QTimer::timeout, this, &ModalAnswerer::poll);
    timer.start(10);
}

char* toString(const ModalAnswerer::Box& box)
{
    const QString text = QStringLiteral("\"%1\" / \"%2\" / icon %3")
                             .arg(box.title, box.text)
                             .arg(int(box.icon));
    return QTest::toString(text);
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
