#include "windowkit/Units.h"

namespace windowkit {

namespace Units {

QFont sansSerif(qreal pointSize, bool bold)
{
    QFont font;
    // Liberation Sans is near MS Sans Serif's width; the wider system sans may clip captions.
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Sans Serif")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}

} // namespace Units

} // namespace windowkit
