#include "Form.h"

#include <QCloseEvent>
#include <QScreen>

Form::Form(const QString& name, const QString& title, const QIcon& icon, Qt::WindowFlags flags)
    : QWidget(nullptr, flags | Qt::Window)
{
    setObjectName(name);
    setWindowTitle(title);
    setWindowIcon(icon);
}

void Form::unload()
{
    close();
}

void Form::closeEvent(QCloseEvent* event)
{
    if (unloading)
        return;
    unloading = true;
    event->accept();
    onUnload();
    deleteLater();
}

void Form::centreOver(const QWidget* owner)
{
    const QRect area = owner && owner->isVisible() ? owner->frameGeometry()
                                                   : screen()->availableGeometry();
    QRect frame = frameGeometry();
    frame.moveCenter(area.center());
    move(frame.topLeft());
}
