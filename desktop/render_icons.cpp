// Renders the program's icon, the lined sheet, for a freedesktop icon theme: PNG files at the
// theme's sizes and a scalable SVG drawing.
// Usage: render_icons DIR (writes DIR/hicolor/NxN/apps/quorvel.png and
// DIR/hicolor/scalable/apps/quorvel.svg)
#include "windowkit/Icons.h"

#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QSvgGenerator>
#include <cstdio>

namespace Icons = windowkit::Icons;

namespace {

bool writeScalable(const QString& dir)
{
    if (!QDir().mkpath(dir))
        return false;
    QSvgGenerator svg;
    svg.setFileName(dir + "/quorvel.svg");
    svg.setSize(QSize(16, 16));
    svg.setViewBox(QRect(0, 0, 16, 16));
    svg.setTitle(QStringLiteral("Quorvel"));
    QPainter painter;
    if (!painter.begin(&svg))
        return false;
    Icons::paintLinedSheet(painter);
    return painter.end();
}

} // namespace

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    const QString root = app.arguments().value(1) + QStringLiteral("/hicolor");
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(root).arg(size);
        if (!QDir().mkpath(dir) || !Icons::linedSheetImage(size).save(dir + "/quorvel.png")) {
            std::fprintf(stderr, "render_icons: cannot write %s\n", qPrintable(dir));
            return 1;
        }
    }
    if (!writeScalable(root + QStringLiteral("/scalable/apps"))) {
        std::fprintf(stderr, "render_icons: cannot write the scalable icon\n");
        return 1;
    }
    return 0;
}
