#include "windowkit/Form.h"

#include <QCloseEvent>

namespace windowkit {

Form::Form(const QString& name, const QString& title, const QIcon& icon, Qt::WindowFlags flags)
    : QWidget(nullptr, flags | Qt::Window)
{
    setObjectName(name);
    setWindowTitle(title);
    setWindowIcon(icon);
    setAttribute(Qt::WA_DeleteOnClose);
}

void Form::unload()
{
    close();
}

void Form::closeEvent(QCloseEvent* event)
{
    // The toolkit runs no second close of a window while its first is under way.
    unloading = true;
    event->accept();
    emit unloaded();
}

} // namespace windowkit
