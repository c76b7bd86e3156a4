#pragma once

#include <QString>
#include <QStringList>

namespace storage {

// One entry of the address book: one line of "abooks.kvd", its fields joined by "|".
struct Subscriber {
    QString FirstName;
    QString LastName;
    QString MobilePhone;
    QString Email;

    // What a line held beside the four fields, so that saving writes it back unchanged:
    // a short line keeps its fewer pieces, a long one its pieces after the fourth.
    int storedFields = 4;
    QStringList extraPieces;

    static Subscriber fromLine(const QString& line);
    QString toLine() const;

    // A field with "|" or a line break would shift or split the line when read back.
    static bool fitsInField(const QString& text);

    bool operator==(const Subscriber&) const = default;
};

} // namespace storage
