#pragma once

#include "windowkit/Form.h"

#include <chrono>

class QLineEdit;

// Adds subscribers to the end of the address book file, one a click; closing it opens the
// address book again.
class Form4 : public windowkit::Form
{
    Q_OBJECT

public:
    // An add waits `lockWait` at most for another program's add or save.
    Form4(const QString& appDir, std::chrono::milliseconds lockWait);

private:
    void add();

    const QString appDir;
    const std::chrono::milliseconds lockWait;
    QLineEdit* Text1;
    QLineEdit* Text2;
    QLineEdit* Text3;
    QLineEdit* Text4;
};
