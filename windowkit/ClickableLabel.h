#pragma once

#include <QLabel>

namespace windowkit {

// A label that answers a mouse click (press and release of the left button on it), and
// Space or Enter once Tab has brought the focus to it; a disabled one takes none. Screen
// readers are told it is a button.
class ClickableLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ClickableLabel(QWidget* parent = nullptr);
    explicit ClickableLabel(const QString& text, QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void reachableByKeyboard();

    bool pressed = false;
};

} // namespace windowkit
