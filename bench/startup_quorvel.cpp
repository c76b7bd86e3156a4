// The program's start-up as in main(), in a fresh AppDir with a profile, to its main window;
// with "--load URL" as its information page, saying so once the page has loaded.
#include "Form1.h"
#include "Program.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QWebEngineView>
#include <cstdio>

int main(int argc, char* argv[])
{
    prepareProcess();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QFile profile(dir.filePath("profile.kvd"));
    const QByteArray fiveLines("Bench\r\n\r\n\r\n\r\n\r\n");
    if (!profile.open(QIODevice::WriteOnly) || profile.write(fiveLines) != fiveLines.size())
        return 1;
    profile.close();

    ProgramSettings settings;
    settings.appDir = dir.path();
    settings.gatewayUrl = QUrl("http://127.0.0.1:9/sms/sms.php");
    settings.infoPageUrl = QUrl("http://127.0.0.1:9/content.html");
    const qsizetype load = app.arguments().indexOf("--load");
    if (load > 0)
        settings.infoPageUrl = QUrl(app.arguments().value(load + 1));
    Program program(settings);
    Form1* form1 = program.start();
    QCoreApplication::processEvents();
    std::puts("shown");
    std::fflush(stdout);
    if (load > 0) {
        // The browser engine starts once the window has painted.
        QWebEngineView* browser = nullptr;
        while (!(browser = form1->findChild<QWebEngineView*>("WebBrowser1")))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QObject::connect(browser, &QWebEngineView::loadFinished, [](bool ok) {
            std::puts(ok ? "loaded" : "failed");
            std::fflush(stdout);
        });
    }
    return app.exec();
}
