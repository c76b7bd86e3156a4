#pragma once

#include <QAccessible>
#include <QObject>
#include <QTimer>

#include <functional>

class QWidget;

// Tells a screen reader where the focus is in the page once Tab has moved it there. The
// engine's own events mislead it: entering the page, the element's focus is followed by one
// for the page as a whole; on a text field, the caret's move comes before the focus, and a
// screen reader then takes the field without a word. So the element's focus is told once
// more, and a text field is announced by its name.
class PageFocus : public QObject
{
    Q_OBJECT

public:
    // `view`: the browser; `announce` has a screen reader speak a text.
    PageFocus(QWidget* view, std::function<void(const QString&)> announce);

    // Watches `input`, the widget that takes the page's keys and focus.
    void watch(QWidget* input);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void check();

    QWidget* const view;
    const std::function<void(const QString&)> announce;
    QTimer settling;
    int checksLeft = 0;
    // The element last told of since the page took the focus.
    QAccessible::Id told = 0;
};
