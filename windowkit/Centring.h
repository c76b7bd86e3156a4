#pragma once

class QWidget;

namespace windowkit {

// Centres a top-level window, title bar and border included, over `owner` if it is visible,
// else on the screen. The window manager's frame is known only once the window is on
// screen: until then the frame of a window seen before stands in for it, and the place is
// put right when the real frame arrives.
void centreWindow(QWidget* window, const QWidget* owner);

} // namespace windowkit
