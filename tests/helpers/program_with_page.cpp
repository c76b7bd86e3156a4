// The program as main() starts it, in APPDIR and with URL as its information page: a second
// program that the desktop tests reach only through the X server, as a user does. Says on
// stdout where the page is on the screen once it has loaded ("page X Y", its top left), and
// every move of the keyboard focus ("focus NAME": the object name of the widget that has it,
// or of its nearest named parent, as the page's own widget has none; or "focus none").
// Started again with the same APPDIR, it hands over to the running one and ends, as the
// program does.
// Usage: program_with_page APPDIR URL [GATEWAY_URL]
#include "app/Form1.h"
#include "app/OneInstance.h"
#include "app/Program.h"

#include <QApplication>
#include <cstdio>

namespace {

void say(const QByteArray& line)
{
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
}

// The program links no browser engine, and neither does this: the browser is reached
// through its signal's name.
class PageReporter : public QObject
{
    Q_OBJECT

public:
    QWidget* browser = nullptr;

public slots:
    void loaded(bool ok)
    {
        const QPoint topLeft = browser->mapToGlobal(QPoint(0, 0));
        say(ok ? QByteArray("page ") + QByteArray::number(topLeft.x()) + ' '
                     + QByteArray::number(topLeft.y())
               : QByteArray("page failed"));
    }
};

} // namespace

int main(int argc, char* argv[])
{
    prepareProcess();
    QApplication app(argc, argv);
    ProgramSettings settings;
    settings.appDir = app.arguments().value(1);
    settings.infoPageUrl = QUrl(app.arguments().value(2));
    settings.gatewayUrl = QUrl(app.arguments().value(3));
    settings.panelModule = QStringLiteral(QUORVEL_PANEL_MODULE);
    QObject::connect(&app, &QApplication::focusChanged, [](QWidget*, QWidget* now) {
        while (now && now->objectName().isEmpty())
            now = now->parentWidget();
        say("focus " + (now ? now->objectName().toUtf8() : QByteArray("none")));
    });
    OneInstance instance(settings.appDir);
    if (instance.handedOver())
        return 0;
    if (instance.unreachable())
        return 1;
    Program program(settings);
    QObject::connect(&instance, &OneInstance::launchedAgain, &app, [&] { program.bringUp(); });
    Form1* form1 = program.start();
    PageReporter reporter;
    while (!(reporter.browser = form1->findChild<QWidget*>("WebBrowser1")))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QObject::connect(reporter.browser, SIGNAL(loadFinished(bool)), &reporter, SLOT(loaded(bool)));
    return app.exec();
}

#include "program_with_page.moc"
