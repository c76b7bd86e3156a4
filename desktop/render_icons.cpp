// Renders the program's icon, the lined sheet, as the PNG files of a freedesktop icon theme.
// Usage: render_icons DIR (writes DIR/hicolor/NxN/apps/quorvel.png)
#include "windowkit/Icons.h"

#include <QDir>
#include <QGuiApplication>
#include <cstdio>

namespace Icons = windowkit::Icons;

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    const QString root = app.arguments().value(1);
    for (const int size : {16, 32, 48, 64, 128, 256}) {
        const QString dir = QStringLiteral("%1/hicolor/%2x%2/apps").arg(root).arg(size);
        if (!QDir().mkpath(dir) || !Icons::linedSheetImage(size).save(dir + "/quorvel.png")) {
            std::fprintf(stderr, "render_icons: cannot write %s\n", qPrintable(dir));
            return 1;
        }
    }
    return 0;
}
