#pragma once

#include <QObject>

class QAbstractButton;

namespace windowkit {

// One intention, one press of a button: a key held down presses it once, its auto-repeat
// never; a press within the desktop's double-click interval of the one before is taken for
// part of it. Times are those of the input events, as the desktop reads a double click.
class SinglePress : public QObject
{
public:
    explicit SinglePress(QAbstractButton* button);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // When the last press that counted came; 0: none yet.
    quint64 lastPress = 0;
};

} // namespace windowkit
