#pragma once

#include <QFont>
#include <QRect>
#include <QString>

class QGroupBox;
class QLabel;
class QLineEdit;
class QWidget;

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

// A one-line field `Text<n>`, 315 twips high at (fieldLeft, top), with its caption
// `Label<n>` at the frame's left edge beside it.
QLineEdit* captionedField(QWidget* parent, int n, const QString& caption, int top, int fieldLeft,
                          int fieldWidth);

void setTextColor(QWidget* widget, quint32 color);

} // namespace Controls
