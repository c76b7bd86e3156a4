// The yardstick: a bare Qt program that shows an empty main window; with "--label", one
// that holds a label, so it pays for loading the fonts as every window with text does; with
// "--opengl-surface" as well, its window can take OpenGL drawing from the start, as a window
// that a browser engine will draw into needs to be mapped only once.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QWindow>
#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    if (app.arguments().contains("--label"))
        window.setCentralWidget(new QLabel("Quorvel"));
    if (app.arguments().contains("--opengl-surface")) {
        window.setAttribute(Qt::WA_NativeWindow);
        window.windowHandle()->setSurfaceType(QSurface::OpenGLSurface);
    }
    window.show();
    QCoreApplication::processEvents();
    std::puts("shown");
    std::fflush(stdout);
    return app.exec();
}
