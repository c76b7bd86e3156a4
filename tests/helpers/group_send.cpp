// The program as a second process for the group send's crash cases: it sends to every
// subscriber of the book ("new") or goes on with the group it offers at its start
// ("resume"), as a user's presses would, and ends when the run is over.
#include "app/Form1.h"
#include "app/Program.h"
#include "groupsend/GroupModel.h"
#include "groupsend/GroupSendWindow.h"
#include "windowkit/LabelButton.h"
#include "windowkit/MessageEdit.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>

using windowkit::FormId;
using windowkit::LabelButton;

int main(int argc, char** argv)
{
    prepareProcess();
    QApplication app(argc, argv);
    if (argc != 4)
        return 2;
    ProgramSettings settings;
    settings.appDir = QString::fromLocal8Bit(argv[1]);
    settings.gatewayUrl = QUrl(QString::fromLocal8Bit(argv[2]));
    settings.panelModule = settings.appDir + QStringLiteral("/no-panel.so");
    settings.trayAvailable = [] { return false; };
    const bool resume = qstrcmp(argv[3], "resume") == 0;
    Program program(settings);
    program.start();
    auto* window = program.forms().loaded<GroupSendWindow>(FormId::GroupSend);
    if (resume != (window != nullptr)) {
        std::fputs(resume ? "no group offered\n" : "a group offered unasked\n", stderr);
        return 3;
    }
    if (!resume) {
        window = qobject_cast<GroupSendWindow*>(program.forms().show(FormId::GroupSend));
        window->findChild<windowkit::MessageEdit*>(QStringLiteral("txtMessage"))
            ->setPlainText(QStringLiteral("Прием переносится на завтра"));
        emit window->findChild<LabelButton*>(QStringLiteral("allButton"))->clicked();
    }
    // Offered with none chosen (only members whose fate is unknown), there is nothing to press.
    if (window->findChild<GroupModel*>()->chosenCount() == 0)
        return 0;
    auto* sender = window->findChild<GroupSender*>();
    QObject::connect(sender, &GroupSender::finished, &app, [] { QCoreApplication::exit(0); });
    QTimer::singleShot(0, window, [window] {
        emit window->findChild<LabelButton*>(QStringLiteral("sendButton"))->clicked();
    });
    return app.exec();
}
