/*
 * Turns a clickable label into a bordered button placed in twips and filled from a BGR colour, and
 * binds shortcuts that call press() only when KeyRepeats judges the triggering press fresh.
 */
#include "windowkit/LabelButton.h"

#include "windowkit/KeyRepeats.h"
#include "windowkit/Units.h"

#include <QShortcut>

namespace windowkit {

LabelButton::LabelButton(QWidget* parent, const QString& name, const QString& caption,
                         const QRect& twips, quint32 background)
    : ClickableLabel(caption, parent)
{
    setObjectName(name);
    setGeometry(Units::px(twips));
    setAlignment(Qt::AlignCenter);
    setFont(Units::boldFont());
    setFrameShape(QFrame::Box);
    setLineWidth(1);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Units::color(background));
    p.setColor(QPalette::WindowText, Units::color(0x00FFFFFF));
    p.setColor(QPalette::Disabled, QPalette::WindowText, Units::color(0x00A0A0A0));
    setPalette(p);
}

void LabelButton::addKeys(const QList<QKeySequence>& keys, QWidget* scope)
{
    for (const QKeySequence& key : keys) {
        auto* shortcut = new QShortcut(key, scope ? scope : window());
        shortcut->setContext(scope ? Qt::WidgetShortcut : Qt::WindowShortcut);
        // Auto-repeat off alone misses repeats that arrive as a plain release and press, hence the
        // pressRepeats check too.
        shortcut->setAutoRepeat(false);
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (!KeyRepeats::pressRepeats())
                press();
        });
    }
    // An empty list gives an empty sequence, so the tool tip is then empty.
    setToolTip(keys.value(0).toString(QKeySequence::NativeText));
}

} // namespace windowkit
