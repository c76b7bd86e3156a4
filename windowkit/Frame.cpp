/*
 * Paints a group box as an etched frame: a dark rectangle with a light one offset by a pixel, and
 * the caption drawn over the top edge.
 */
#include "windowkit/Frame.h"

#include <QPainter>

namespace windowkit {

namespace {
constexpr int captionLeft = 6;   // where the caption starts, like the forms' frames
constexpr int captionPadding = 2;
} // namespace

void Frame::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // With no title the border starts at the very top. Otherwise it starts at half the font's
    // height, so its top line runs through the caption.
    const int borderTop = title().isEmpty() ? 0 : fontMetrics().height() / 2;
    const QRect border = rect().adjusted(0, borderTop, -1, -1);
    p.setPen(palette().color(QPalette::Dark));
    p.drawRect(border.adjusted(0, 0, -1, -1));
    p.setPen(palette().color(QPalette::Light));
    p.drawRect(border.adjusted(1, 1, 0, 0));
    if (title().isEmpty())
        return;
    const QRect caption(captionLeft, 0,
                        fontMetrics().horizontalAdvance(title()) + 2 * captionPadding,
                        fontMetrics().height());
    // Filling the caption's box with the window colour erases the border line behind the text.
    p.fillRect(caption, palette().color(QPalette::Window));
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(caption, Qt::AlignCenter, title());
}

} // namespace windowkit
