#include "windowkit/Form.h"

#include <QAccessibleWidget>
#include <QCloseEvent>

namespace windowkit {

namespace {

// A screen reader is told what a window is: the main window a frame, a secondary window a
// dialog, as Qt's own main windows and dialogs are. (A plain widget window reads as filler.)
QAccessibleInterface* asWindow(const QString& className, QObject* object)
{
    auto* form = qobject_cast<Form*>(object);
    if (!form || className != QLatin1String(Form::staticMetaObject.className()))
        return nullptr;
    const bool secondary = form->windowFlags().testFlag(Qt::Tool);
    return new QAccessibleWidget(form, secondary ? QAccessible::Dialog : QAccessible::Window);
}

} // namespace

Form::Form(const QString& name, const QString& title, const QIcon& icon, Qt::WindowFlags flags)
    : QWidget(nullptr, flags | Qt::Window)
{
    QAccessible::installFactory(asWindow);   // once: Qt ignores a factory it has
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
