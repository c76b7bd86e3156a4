// The yardstick: a bare Qt program that shows an empty main window; with "--label", one
// that holds a label, so it pays for loading the fonts as every window with text does.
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
    window.show();
    QCoreApplication::processEvents();
    std::puts("shown");
    std::fflush(stdout);
    return app.exec();
}
