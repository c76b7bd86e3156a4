// Saves what the X window WID shows as a PNG file: the README's picture of the main window
// is made with it (scripts/screenshot).
// Usage: grab_window WID FILE
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    bool isNumber = false;
    const WId window = WId(app.arguments().value(1).toULongLong(&isNumber));
    if (!isNumber || app.arguments().size() != 3)
        return 2;
    const QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(window);
    return !picture.isNull() && picture.save(app.arguments().at(2), "PNG") ? 0 : 1;
}
