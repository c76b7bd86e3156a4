#pragma once

#include "windowkit/Form.h"

class QLineEdit;

// Adds subscribers to the end of the address book file, one a click; closing it opens the
// address book again.
class Form4 : public windowkit::Form
{
    Q_OBJECT

public:
    explicit Form4(const QString& appDir);

private:
    void add();

    const QString appDir;
    QLineEdit* Text1;
    QLineEdit* Text2;
    QLineEdit* Text3;
    QLineEdit* Text4;
};
