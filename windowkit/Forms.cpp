#include "windowkit/Forms.h"

#include "windowkit/WindowServices.h"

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
    if (!loaded(id))
        s.form = s.factory();
    Form* form = s.form;
    bringUp(form);
    return form;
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
