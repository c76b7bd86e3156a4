#pragma once

#include <QColor>
#include <QFont>
#include <QRect>

namespace windowkit {

// Window layouts are given in twips and colours as &H00BBGGRR; these turn them into Qt's.
namespace Units {

// 15 twips make one logical pixel (1440 twips an inch at 96 pixels an inch).
constexpr int px(int twips) { return twips / 15; }
inline QRect px(const QRect& twips)
{
    return QRect(px(twips.x()), px(twips.y()), px(twips.width()), px(twips.height()));
}

// &H00BBGGRR: blue in the high byte, red in the low one.
inline QColor color(quint32 bgr)
{
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

// "MS Sans Serif" where it is installed, a sans serif of similar width at the same size
// otherwise.
QFont sansSerif(qreal pointSize, bool bold = false);
// "MS Sans Serif" 8.25 bold: the captions of frames and buttons.
inline QFont boldFont()
{
    return sansSerif(8.25, true);
}

} // namespace Units

} // namespace windowkit
