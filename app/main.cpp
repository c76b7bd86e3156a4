/*
 * Starts the program. The process is prepared before the QApplication is made, the termination
 * signals are watched from then on, and a Qt without Windows-1251 ends the program at once. The
 * settings take the build's addresses, and the single-instance check may end this launch, either
 * handed over or unreachable, before any window is made.
 */
#include "app/OneInstance.h"
#include "app/Program.h"
#include "app/TerminationSignals.h"
#include "textfiles/Ansi.h"
#include "windowkit/WindowServices.h"

#include <QApplication>

namespace Ansi = textfiles::Ansi;
using windowkit::AppDir;
using windowkit::MessageKind;
using windowkit::ShowMessage;

int main(int argc, char* argv[])
{
    prepareProcess();
    QApplication app(argc, argv);
    const TerminationSignals terminated;
    if (!Ansi::available()) {
        ShowMessage(QStringLiteral("Программа не может работать: библиотека Qt на этом "
                                   "компьютере не поддерживает кодировку Windows-1251, в которой "
                                   "хранятся профайл и адресная книга. Программа будет закрыта."),
                    QStringLiteral("Quorvel"), MessageKind::Critical);
        return 1;
    }

    ProgramSettings settings;
    settings.appDir = AppDir();
    settings.gatewayUrl = QUrl(QStringLiteral(QUORVEL_GATEWAY_URL));
    settings.infoPageUrl = QUrl(QStringLiteral(QUORVEL_INFO_PAGE_URL));
    settings.panelModule = QCoreApplication::applicationDirPath()
                           + QStringLiteral("/libquorvel_panel.so");
    OneInstance instance(settings.appDir);
    if (instance.handedOver())
        return 0;
    if (instance.unreachable())
        return 1;
    Program program(settings);
    // A later launch from the same folder brings this program's windows up.
    QObject::connect(&instance, &OneInstance::launchedAgain, &app, [&] { program.bringUp(); });
    program.start();
    // A signal that came while the main window was loading already ended the program, so the loop
    // is not entered then.
    return terminated.received() ? 0 : app.exec();
}
