#pragma once

#include <QObject>

class QWidget;

namespace windowkit {

// One intention, one press of a button: a key held down presses it once, however long it is
// held (`KeyRepeats`), and a click within the desktop's double-click interval of the click
// before, taken or not, is part of the same gesture. Times are those of the input events, as
// the desktop reads a double click.
class SinglePress : public QObject
{
public:
    explicit SinglePress(QWidget* button);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // When the last press came, whether it counted or not; 0: none yet.
    quint64 lastPress = 0;
};

} // namespace windowkit
