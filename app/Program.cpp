#include "app/Program.h"

#include "addressbook/Form3.h"
#include "addressbook/Form4.h"
#include "app/Form1.h"
#include "app/SendReason.h"
#include "groupsend/GroupSendWindow.h"
#include "profile/Form2.h"
#include "storage/AddressBookFile.h"
#include "storage/DataFiles.h"
#include "windowkit/Centring.h"
#include "windowkit/ContextMenuKey.h"
#include "windowkit/FileMessages.h"
#include "windowkit/WindowServices.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <csignal>

using windowkit::Form;
using windowkit::FormId;
using windowkit::centreWindow;

void prepareProcess()
{
    // The information page is drawn in software: nothing of OpenGL is set up before the
    // window's first paint, and the window, painted before the browser arrives, needs no
    // OpenGL surface for it (it would be made anew, a blink on screen). On X that is the GL
    // integration; on Wayland the client buffer integration, which names no such plugin
    // here, so that Qt falls back to shared memory (and says so once on stderr) instead of
    // loading EGL at start. What the user has set stands.
    for (const auto& [name, value] :
         {std::pair{"QT_QUICK_BACKEND", "software"}, std::pair{"QT_XCB_GL_INTEGRATION", "none"},
          std::pair{"QT_WAYLAND_DISABLE_HW_INTEGRATION", "1"},
          std::pair{"QT_WAYLAND_CLIENT_BUFFER_INTEGRATION", "none"},
          // The page's contents reach a screen reader, which the engine leaves out otherwise.
          std::pair{"QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY", "1"}}) {
        if (!qEnvironmentVariableIsSet(name))
            qputenv(name, value);
    }
    // The browser engine, loaded after the application has started, needs this set before.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Only the main window's unloading ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    // A file-size limit then fails the write, which is reported, instead of killing the
    // program in the middle of it.
    std::signal(SIGXFSZ, SIG_IGN);
}

namespace {

// Every text of the program is Russian, whatever the desktop's locale: Qt's own (a field's
// context menu, a box's buttons) and the browser engine's (its error pages, the language a
// page is asked for in) follow. Once for the process, before the engine starts.
void speakRussian()
{
    static const bool spoken = [] {
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        for (const QString& catalogue : {QStringLiteral("qtbase"), QStringLiteral("qtwebengine")}) {
            auto* translator = new QTranslator(QCoreApplication::instance());
            if (translator->load(QLocale(), catalogue, QStringLiteral("_"),
                                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
                QCoreApplication::installTranslator(translator);
        }
        return true;
    }();
    Q_UNUSED(spoken);
}

} // namespace

// The whole navigation of the program: which window opens which, and what each hands over.
Program::Program(const ProgramSettings& settings)
    : settings(settings)
{
    speakRussian();
    static const bool keyed = [] {   // once for the process
        qApp->installEventFilter(new windowkit::ContextMenuKey(qApp));
        return true;
    }();
    Q_UNUSED(keyed);
    const auto opens = [this](FormId id) { return [this, id] { windows.show(id); }; };
    // A window opened from the main window stands centred over it.
    const auto secondary = [this](auto* window) {
        centreWindow(window, windows.loaded(FormId::Form1));
        return window;
    };

    windows.define(FormId::Form1, [this, opens] {
        auto* main = new Form1(this->settings);
        QObject::connect(main, &Form1::profileRequested, main, opens(FormId::Form2));
        QObject::connect(main, &Form1::bookRequested, main, opens(FormId::Form3));
        QObject::connect(main, &Form1::addSubscriberRequested, main, opens(FormId::Form4));
        QObject::connect(main, &Form1::groupSendRequested, main, opens(FormId::GroupSend));
        return main;
    });
    windows.define(FormId::Form2, [this, secondary] {
        auto* profile = secondary(new Form2(this->settings.appDir));
        // The main window only repaints: a saved name reaches it at the next start.
        QObject::connect(profile, &Form::unloaded, profile,
                         [this] { windows.refresh(FormId::Form1); });
        return profile;
    });
    windows.define(FormId::Form3, [this, opens, secondary] {
        auto* book = secondary(new Form3(this->settings.appDir, this->settings.bookProgressAfter,
                                           this->settings.bookLockWait));
        QObject::connect(book, &Form3::phoneChosen, book, [this](const QString& phone) {
            if (auto* main = windows.loaded<Form1>(FormId::Form1))
                main->setPhone(phone);
        });
        QObject::connect(book, &Form3::addSubscriberRequested, book, opens(FormId::Form4));
        return book;
    });
    windows.define(FormId::Form4, [this, opens, secondary] {
        auto* adder = secondary(new Form4(this->settings.appDir, this->settings.bookLockWait));
        // Closing it opens the book again, which reads the file afresh.
        QObject::connect(adder, &Form::unloaded, adder, opens(FormId::Form3));
        return adder;
    });
    windows.define(FormId::GroupSend, [this, secondary] {
        const ProgramSettings& s = this->settings;
        GroupSendSettings group{s.appDir, s.gatewayUrl, s.transferTimeout, s.trustedCertificates,
                                s.bookProgressAfter,
                                [url = s.gatewayUrl, timeout = s.transferTimeout](
                                    const gateway::TransferResult& result) {
                                    return sendReason(result, url, timeout);
                                }};
        auto* main = windows.loaded<Form1>(FormId::Form1);
        return secondary(new GroupSendWindow(group, main ? main->signature() : QString()));
    });
}

Form1* Program::start()
{
    // What saves cut short by the last run left: their files go, the book is put back as it
    // was (the profile is, as the main window reads it).
    storage::removeSaveLeftovers(settings.appDir);
    windowkit::reportInterruptedSave(
        storage::recoverAddressBook(settings.appDir, {windowkit::waitForFile, settings.bookLockWait}),
        QStringLiteral("адресной книги"), storage::addressBookFilePath(settings.appDir));
    auto* main = qobject_cast<Form1*>(windows.show(FormId::Form1));
    // A group send left unfinished is offered again, read in its window; nothing goes out
    // until the user says so.
    if (main && GroupSendWindow::groupLeftIn(settings.appDir))
        windows.show(FormId::GroupSend);
    return main;
}

void Program::bringUp()
{
    if (auto* main = windows.loaded<Form1>(FormId::Form1))
        main->comeBack();
    if (QWidget* modal = QApplication::activeModalWidget())
        windowkit::bringUp(modal);
}
