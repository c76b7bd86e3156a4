#include "Form1.h"
#include "Program.h"
#include "WindowServices.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // Only the main window's unloading ends the program.
    app.setQuitOnLastWindowClosed(false);

    ProgramSettings settings;
    settings.appDir = AppDir();
    settings.gatewayUrl = QUrl(QStringLiteral(QUORVEL_GATEWAY_URL));
    settings.infoPageUrl = QUrl(QStringLiteral(QUORVEL_INFO_PAGE_URL));
    Program program(settings);
    program.start();
    return app.exec();
}
