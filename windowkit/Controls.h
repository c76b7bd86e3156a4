#pragma once

#include <QFont>
#include <QRect>
#include <QString>

class QAbstractItemModel;
class QGroupBox;
class QLabel;
class QLineEdit;
class QTableView;
class QWidget;

namespace windowkit {

// The controls the windows are made of, placed in twips within their container. A frame's
// caption is bold; what it holds keeps the ordinary font given here.
namespace Controls {

QFont standardFont();   // "MS Sans Serif" 8.25

QGroupBox* frame(QWidget* parent, const QString& name, const QString& caption,
                 const QRect& twips);
// A label as wide as its text.
QLabel* label(QWidget* parent, const QString& name, const QString& text, int left, int top,
              quint32 color, const QFont& font = standardFont());
// One line, text centred.
QLineEdit* field(QWidget* parent, const QString& name, const QRect& twips,
                 const QFont& font = standardFont());

// A grid of `model`'s rows without row headings, each row 255 twips high, chosen a whole row
// at a time, its cells not edited; the arrows move between its rows and Tab leaves it. A
// screen reader calls it `accessibleName`.
QTableView* grid(QWidget* parent, const QString& name, const QString& accessibleName,
                 const QRect& twips, QAbstractItemModel* model);

// A one-line field `Text<n>`, 315 twips high at (fieldLeft, top), with its caption
// `Label<n>` at the frame's left edge beside it.
QLineEdit* captionedField(QWidget* parent, int n, const QString& caption, int top, int fieldLeft,
                          int fieldWidth);

// The longest text that a field edits at typing speed: in a longer one every key and every
// repaint costs a visible pause (about 12 ms a key at this length, 0.3 s at a million).
constexpr int editableLength = 32767;

// Puts `text` into the field where the field can edit it at typing speed. A longer text is
// left out: the field stays empty, shows `placeholder`, and `tip` (its tool tip and
// accessible description) says why. Returns whether the text went in.
bool showEditable(QLineEdit* field, const QString& text, const QString& placeholder,
                  const QString& tip);

void setTextColor(QWidget* widget, quint32 color);

} // namespace Controls

} // namespace windowkit
