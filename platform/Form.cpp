/*
 * Top-level window base whose close runs onUnload once, then deletes the window after the event
 * loop returns.
 */
#include "Form.h"

#include <QCloseEvent>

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

