// The program as a second process for the group send's cases of an ending program: it sends
// to every subscriber of the book ("new") or goes on with the group it offers at its start
// ("resume"), as a user's presses would, and ends when the run is over. It holds the lock and
// the socket of one program a folder, as the program does, and says on its standard output
// each member's fate as it comes ("2 sent"), for a test that acts on it.
#include "app/Form1.h"
#include "app/OneInstance.h"
#include "app/Program.h"
#include "app/TerminationSignals.h"
#include "groupsend/GroupModel.h"
#include "groupsend/GroupSendWindow.h"
#include "windowkit/LabelButton.h"
#include "windowkit/MessageEdit.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>

using storage::MemberState;
using windowkit::FormId;
using windowkit::LabelButton;

int main(int argc, char** argv)
{
    prepareProcess();
    QApplication app(argc, argv);
    const TerminationSignals terminated;
    if (argc != 4)
        return 2;
    ProgramSettings settings;
    settings.appDir = QString::fromLocal8Bit(argv[1]);
    settings.gatewayUrl = QUrl(QString::fromLocal8Bit(argv[2]));
    settings.panelModule = settings.appDir + QStringLiteral("/no-panel.so");
    settings.trayAvailable = [] { return false; };
    const bool resume = qstrcmp(argv[3], "resume") == 0;
    const OneInstance instance(settings.appDir);
    if (instance.handedOver() || instance.unreachable())
        return 4;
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
    auto* sender = window->findChild<GroupSender*>();
    const auto send = [window] {
        emit window->findChild<LabelButton*>(QStringLiteral("sendButton"))->clicked();
    };
    if (resume) {
        // Once the window has read the group. Offered with none chosen (only members whose
        // fate is unknown), there is nothing to press.
        QObject::connect(sender, &GroupSender::fileRead, window, [window, send] {
            if (window->findChild<GroupModel*>()->chosenCount() == 0)
                QCoreApplication::exit(0);
            else
                send();
        });
    } else {
        QTimer::singleShot(0, window, send);
    }
    QObject::connect(sender, &GroupSender::memberChanged, sender, [sender](qsizetype member) {
        const MemberState state = sender->group().states.at(member);
        if (state == MemberState::Waiting)
            return;
        std::printf("%lld %s\n", static_cast<long long>(member + 1),
                    state == MemberState::Sent      ? "sent"
                    : state == MemberState::NotSent ? "not sent"
                                                    : "unknown");
        std::fflush(stdout);
    });
    QObject::connect(sender, &GroupSender::finished, &app, [] { QCoreApplication::exit(0); });
    return terminated.received() ? 0 : app.exec();
}
