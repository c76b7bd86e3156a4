/*
 * Draws the program's icons as code on a 16-unit grid. Each drawing is a function of a QPainter;
 * rendered scales it onto a transparent square image, and drawn collects 16- and 32-pixel
 * renderings into one QIcon. The helpers box and hand, with the shared colours, are the pieces
 * that the pictures are built from.
 */
#include "windowkit/Icons.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <functional>

namespace windowkit {

namespace Icons {

namespace {

using Drawing = std::function<void(QPainter&)>;

// The scale maps 16 units onto `size` pixels. At 32 each unit is a 2×2 block, so whole-unit
// rectangles stay sharp, while a size that is not a multiple of 16 blurs their edges.
QImage rendered(const Drawing& draw, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.scale(size / 16.0, size / 16.0);
    draw(painter);
    return image;
}

QIcon drawn(const Drawing& draw)
{
    QIcon icon;
    for (int size : {16, 32})
        icon.addPixmap(QPixmap::fromImage(rendered(draw, size)));
    return icon;
}

// The edge colour fills the whole rectangle and the fill is painted 1 unit inside it, which leaves
// a 1-unit border. The width and height need to be at least 2.
void box(QPainter& p, int x, int y, int w, int h, const QColor& fill, const QColor& edge)
{
    p.fillRect(x, y, w, h, edge);
    p.fillRect(x + 1, y + 1, w - 2, h - 2, fill);
}

const QColor black(0, 0, 0);
const QColor yellow(255, 255, 0);
const QColor darkYellow(128, 128, 0);
const QColor blue(0, 0, 128);
const QColor skin(255, 204, 153);
const QColor brown(128, 64, 0);
const QColor white(255, 255, 255);
const QColor red(192, 0, 0);
const QColor green(0, 128, 0);

// A hand seen from the side, its fingers pointing right from (x, y).
void hand(QPainter& p, int x, int y)
{
    box(p, x, y, 6, 4, skin, brown);
    p.fillRect(x + 5, y + 1, 2, 1, brown);
    // The blue part sits left of the hand, at x−2 and x−1.
    p.fillRect(x - 2, y + 1, 2, 3, blue);
}

void drawLinedSheet(QPainter& p)
{
    box(p, 2, 0, 12, 16, yellow, black);
    p.fillRect(12, 1, 1, 2, darkYellow);
    // Six rule lines, at y = 3, 5, 7, 9, 11 and 13.
    for (int y = 3; y <= 13; y += 2)
        p.fillRect(4, y, 8, 1, blue);
    // The red margin is painted after the rules, so it crosses over them.
    p.fillRect(5, 1, 1, 14, red);
}

} // namespace

QIcon linedSheet()
{
    return drawn(drawLinedSheet);
}

QImage linedSheetImage(int size)
{
    return rendered(drawLinedSheet, size);
}

void paintLinedSheet(QPainter& painter)
{
    drawLinedSheet(painter);
}

QIcon cardIndex()
{
    return drawn([](QPainter& p) {
        box(p, 1, 8, 14, 8, brown, black);
        p.fillRect(6, 11, 4, 1, yellow);
        // Three cards at x = 3, 6 and 9, each overlapping the one before. The card at (8, 1) and
        // the hand come after them and so are drawn on top.
        for (int x = 3; x <= 9; x += 3)
            box(p, x, 5, 5, 4, white, black);
        box(p, 8, 1, 5, 5, white, black);
        hand(p, 9, 0);
    });
}

QIcon penOnCard()
{
    return drawn([](QPainter& p) {
        box(p, 0, 4, 14, 11, white, black);
        for (int y = 7; y <= 13; y += 3)
            p.fillRect(2, y, 7, 1, blue);
        // The pen's shaft runs from (9, 12) up to (15, 2), and the black square drawn next is its
        // tip at the card.
        p.setPen(QPen(blue, 1));
        p.drawLine(9, 12, 15, 2);
        p.fillRect(8, 12, 2, 2, black);
        hand(p, 9, 5);
    });
}

QIcon bookStack()
{
    return drawn([](QPainter& p) {
        box(p, 1, 12, 14, 4, red, black);
        box(p, 2, 9, 12, 4, green, black);
        box(p, 1, 3, 7, 7, white, black);
        box(p, 8, 3, 7, 7, white, black);
        // Two lines on each page, at y = 5 and 8.
        for (int y = 5; y <= 8; y += 3) {
            p.fillRect(2, y, 5, 1, blue);
            p.fillRect(9, y, 5, 1, blue);
        }
    });
}

QIcon sheetIntoFolder()
{
    return drawn([](QPainter& p) {
        box(p, 0, 7, 12, 9, yellow, darkYellow);
        p.fillRect(0, 6, 5, 2, darkYellow);
        box(p, 3, 2, 7, 8, white, black);
        p.fillRect(4, 4, 5, 1, blue);
        p.fillRect(4, 6, 5, 1, blue);
        hand(p, 9, 2);
    });
}

} // namespace Icons

} // namespace windowkit
