#pragma once

#include <QString>

namespace textfiles {

// Finds the rows of a list that hold a text, whatever its case, each a search of a copy of the
// rows' text in lower case made once, so that a keystroke finds at once in a million rows.
class RowFinder
{
public:
    virtual ~RowFinder() = default;

    virtual qsizetype rows() const = 0;
    // The first row from `from` on, going on at the top after the last, that holds `text`;
    // -1 when none does.
    virtual qsizetype next(const QString& text, qsizetype from) const = 0;
    // The same going up from `from`, and on from the bottom after the first.
    virtual qsizetype previous(const QString& text, qsizetype from) const = 0;
};

} // namespace textfiles
