#pragma once

#include <QGroupBox>

namespace windowkit {

// A frame as the forms draw it: an etched border whose top line runs through the middle of
// the caption, so that what is placed at the frame's coordinates sits below the line.
class Frame : public QGroupBox
{
    Q_OBJECT

public:
    using QGroupBox::QGroupBox;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace windowkit
