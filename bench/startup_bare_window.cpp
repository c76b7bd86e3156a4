// The yardstick: a bare Qt program that shows an empty main window; with "--label", one
// that holds a label, so it pays for loading the fonts as every window with text does; with
// "--size WxH", a window of that size, whose every pixel is painted as a program's is.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    if (app.arguments().contains("--label"))
        window.setCentralWidget(new QLabel("Quorvel"));
    const qsizetype size = app.arguments().indexOf("--size");
    if (size > 0) {
        const QStringList wh = app.arguments().value(size + 1).split('x');
        window.resize(wh.value(0).toInt(), wh.value(1).toInt());
    }
    window.show();
    QCoreApplication::processEvents();
    std::puts("shown");
    std::fflush(stdout);
    return app.exec();
}
