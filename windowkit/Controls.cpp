/*
 * Helpers that each create one child control on `parent`, name it, set its font and place it by
 * converting twips to pixels through Units. captionedField pairs a label with a field and names
 * them by the same number, and showEditable decides whether a text is put into a field at all.
 * Each returned control belongs to `parent`.
 */
#include "windowkit/Controls.h"

#include "windowkit/Frame.h"
#include "windowkit/Units.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>

#include <limits>

namespace windowkit {

namespace Controls {

QFont standardFont()
{
    return Units::sansSerif(8.25);
}

QGroupBox* frame(QWidget* parent, const QString& name, const QString& caption,
                 const QRect& twips)
{
    auto* box = new Frame(caption, parent);
    box->setObjectName(name);
    box->setGeometry(Units::px(twips));
    box->setFont(Units::boldFont());
    return box;
}

// The font is set before adjustSize so that the label's width is measured in the font it is drawn
// with.
QLabel* label(QWidget* parent, const QString& name, const QString& text, int left, int top,
              quint32 color, const QFont& font)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setFont(font);
    setTextColor(l, color);
    l->move(Units::px(left), Units::px(top));
    l->adjustSize();
    return l;
}

QLineEdit* field(QWidget* parent, const QString& name, const QRect& twips, const QFont& font)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setFont(font);
    edit->setGeometry(Units::px(twips));
    edit->setAlignment(Qt::AlignCenter);
    // No length limit: Qt's default would cut what is loaded, typed or pasted at 32 767.
    edit->setMaxLength(std::numeric_limits<int>::max());
    return edit;
}

QTableView* grid(QWidget* parent, const QString& name, const QString& accessibleName,
                 const QRect& twips, QAbstractItemModel* model)
{
    auto* view = new QTableView(parent);
    view->setObjectName(name);
    view->setGeometry(Units::px(twips));
    view->setFont(standardFont());
    view->setModel(model);
    // The heading column is hidden, yet its section size still sets every row's height; Fixed
    // keeps rows from resizing to their contents.
    view->verticalHeader()->hide();
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(Units::px(255));
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Without this, Tab would move between cells instead of leaving the grid.
    view->setTabKeyNavigation(false);
    view->setAccessibleName(accessibleName);
    return view;
}

QLineEdit* captionedField(QWidget* parent, int n, const QString& caption, int top, int fieldLeft,
                          int fieldWidth)
{
    // The caption sits 120 twips from the parent's left edge and 60 twips below the field's top,
    // so it lines up with the field's text.
    label(parent, QStringLiteral("Label%1").arg(n), caption, 120, top + 60, 0x00C00000);
    QLineEdit* edit = field(parent, QStringLiteral("Text%1").arg(n),
                            QRect(fieldLeft, top, fieldWidth, 315));
    edit->setAccessibleName(caption);
    return edit;
}

bool showEditable(QLineEdit* field, const QString& text, const QString& placeholder,
                  const QString& tip)
{
    // The limit is inclusive: a text of 32 767 characters goes in and returns true, while one of
    // 32 768 leaves the field empty and returns false.
    if (text.size() <= editableLength) {
        field->setText(text);
        return true;
    }
    field->clear();
    field->setPlaceholderText(placeholder);
    field->setToolTip(tip);
    field->setAccessibleDescription(tip);
    return false;
}

// Only the WindowText role of a copy of the palette is changed, so every other colour of the
// widget stays as it was.
void setTextColor(QWidget* widget, quint32 color)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, Units::color(color));
    widget->setPalette(p);
}

} // namespace Controls

} // namespace windowkit
