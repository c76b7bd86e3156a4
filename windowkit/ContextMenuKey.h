#pragma once

#include <QObject>

namespace windowkit {

// Shift+F10 opens the focused control's context menu, as the Menu key does, in every window
// of the program once installed on the application.
class ContextMenuKey : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace windowkit
