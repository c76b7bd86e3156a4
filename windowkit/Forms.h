#pragma once

#include "windowkit/Form.h"

#include <QPointer>
#include <array>
#include <functional>

namespace windowkit {

enum class FormId { Form1, Form2, Form3, Form4, GroupSend };

// The program's windows, each at most once. Showing one that is not loaded creates it,
// so its load runs inside the call; showing a loaded one only brings it up.
class Forms
{
public:
    using Factory = std::function<Form*()>;

    Forms() = default;
    Forms(const Forms&) = delete;
    Forms& operator=(const Forms&) = delete;
    // Windows still open vanish with the registry; their unload handlers do not run.
    ~Forms();

    void define(FormId id, Factory factory);

    Form* show(FormId id);
    // The loaded window, or nullptr.
    Form* loaded(FormId id) const;
    // Repaints the window at once, if it is loaded.
    void refresh(FormId id);

    template <typename T>
    T* loaded(FormId id) const { return qobject_cast<T*>(loaded(id)); }

private:
    struct Slot {
        Factory factory;
        QPointer<Form> form;
    };
    void makeDialogOfMainWindow(Form* form) const;
    Slot& slot(FormId id) { return entries[size_t(id)]; }
    const Slot& slot(FormId id) const { return entries[size_t(id)]; }

    std::array<Slot, 5> entries;
};

} // namespace windowkit
