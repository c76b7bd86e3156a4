#pragma once

#include "windowkit/ClickableLabel.h"

#include <QKeySequence>
#include <QList>

namespace windowkit {

// A bordered label with white text on a dark background that serves as a button.
class LabelButton : public ClickableLabel
{
    Q_OBJECT

public:
    // `twips` places it in its parent.
    LabelButton(QWidget* parent, const QString& name, const QString& caption,
                const QRect& twips, quint32 background = 0x00404040);

    // Keys that press it while it takes presses: anywhere in its window, or only in `scope`.
    // The first is shown in its tool tip. A key held down presses it once, as Space or Enter
    // on it does.
    void addKeys(const QList<QKeySequence>& keys, QWidget* scope = nullptr);
};

} // namespace windowkit
