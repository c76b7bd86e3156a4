#pragma once

#include <QByteArrayView>
#include <QString>

namespace storage {

// One entry of the address book: one line of "abooks.kvd", its fields joined by "|".
struct Subscriber {
    QString FirstName;
    QString LastName;
    QString MobilePhone;
    QString Email;

    static constexpr int fieldCount = 4;

    // The bytes of field `index` (0 to 3) in a line as the file holds it, found without
    // decoding the rest of the line; empty in a line of fewer pieces. Pieces after the fourth
    // belong to no field.
    static QByteArrayView fieldOf(QByteArrayView line, int index);
    // Field `index` as a grid shows it: decoded, and beyond what any column can show cut
    // with an ellipsis, so that a field of megabytes costs no more to show than a short one.
    static QString shownField(QByteArrayView line, int index);
    QString toLine() const;

    // A field with "|" or a line break would shift or split the line when read back.
    static bool fitsInField(const QString& text);

    bool operator==(const Subscriber&) const = default;
};

} // namespace storage
