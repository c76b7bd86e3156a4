// The program's start-up as in main(), in a fresh AppDir with a profile, to its main window;
// with "--load URL" as its information page, saying so once the page has loaded.
#include "app/Form1.h"
#include "app/OneInstance.h"
#include "app/Program.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// Says how the page's load ended. The program does not link the browser engine, and neither
// does this: the browser is reached through its signal's name.
class LoadReporter : public QObject
{
    Q_OBJECT

public slots:
    void report(bool ok)
    {
        std::puts(ok ? "loaded" : "failed");
        std::fflush(stdout);
    }
};

} // namespace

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
    settings.panelModule = QStringLiteral(QUORVEL_PANEL_MODULE);
    const qsizetype load = app.arguments().indexOf("--load");
    if (load > 0)
        settings.infoPageUrl = QUrl(app.arguments().value(load + 1));
    OneInstance instance(settings.appDir);
    if (instance.handedOver() || instance.unreachable())
        return 1;
    Program program(settings);
    Form1* form1 = program.start();
    QCoreApplication::processEvents();
    std::puts("shown");
    std::fflush(stdout);
    LoadReporter reporter;
    if (load > 0) {
        // The browser engine starts once the window has painted.
        QWidget* browser = nullptr;
        while (!(browser = form1->findChild<QWidget*>("WebBrowser1")))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QObject::connect(browser, SIGNAL(loadFinished(bool)), &reporter, SLOT(report(bool)));
    }
    return app.exec();
}

#include "startup_quorvel.moc"
