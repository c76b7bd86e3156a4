#pragma once

#include <QLabel>

namespace windowkit {

// A label that answers a mouse click (press and release of the left button on it), and
// Space or Enter once Tab has brought the focus to it, once however long the key is held; a
// disabled or inert one takes none.
// Screen readers are told it is a button.
class ClickableLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ClickableLabel(QWidget* parent = nullptr);
    explicit ClickableLabel(const QString& text, QWidget* parent = nullptr);

    // From now on it looks and reads as disabled and takes no press, yet Tab still reaches
    // it: a keyboard or screen-reader user finds it where it was.
    void makeInert();
    bool isInert() const { return inert; }
    // Presses it, as a click does: nothing while it is disabled or inert.
    void press();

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
    bool inert = false;
};

} // namespace windowkit
