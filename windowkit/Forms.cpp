#include "windowkit/Forms.h"

#include "windowkit/WindowServices.h"

#include <QGuiApplication>
#include <QWindow>

namespace windowkit {

Forms::~Forms()
{
    for (Slot& s : entries)
        delete s.form.data();
}

void Forms::define(FormId id, Factory factory)
{
    slot(id).factory = std::move(factory);
}

Form* Forms::show(FormId id)
{
    Slot& s = slot(id);
    if (!loaded(id)) {
        s.form = s.factory();
        if (id != FormId::Form1)
            makeDialogOfMainWindow(s.form);
    }
    Form* form = s.form;
    bringUp(form);
    return form;
}

void Forms::makeDialogOfMainWindow(Form* form) const
{
    // On Wayland a window without a parent is an ordinary top-level window, which tiling
    // compositors stretch across the screen. Elsewhere the window manager already keeps
    // the program's secondary windows floating above its main window.
    Form* main = loaded(FormId::Form1);
    if (!main || !QGuiApplication::platformName().startsWith(u"wayland"))
        return;
    form->winId();   // the native window, before it is shown
    form->windowHandle()->setTransientParent(main->windowHandle());
}

Form* Forms::loaded(FormId id) const
{
    // A window being unloaded is gone already, though its deletion is still to come.
    const Slot& s = slot(id);
    return s.form && !s.form->isUnloading() ? s.form.data() : nullptr;
}

void Forms::refresh(FormId id)
{
    if (Form* form = loaded(id))
        form->repaint();
}

} // namespace windowkit
