// Saves a data file in APPDIR as the program does, counting the steps by which the file
// changes on disk (each write, sync, rename, truncate, removal). At step STEP it is killed
// ("kill") or that step fails as on a full disk ("fail"); STEP 0 lets every step run. Prints
// "steps N status S" when it gets to the end.
// Usage: save_in_steps book|append|profile APPDIR kill|fail STEP
// book: the book is saved as APPDIR/new (a file of subscriber lines) over the file as it
// stands; append: one subscriber is added; profile: the profile is saved as the five lines
// of APPDIR/new.
// Usage: save_in_steps start APPDIR
// What the program does at its next start: prints "book R profile R", what became of a save
// of each that was cut short (0 none, 1 put back, 2 not yet).
#include "storage/AddressBookFile.h"
#include "storage/DataFiles.h"
#include "storage/ProfileFile.h"
#include "textfiles/FileSteps.h"

#include <QCoreApplication>
#include <QFile>
#include <csignal>
#include <cstdio>

namespace FileSteps = textfiles::FileSteps;
using storage::AppendSubscriber;
using storage::BookLines;
using storage::Profile;
using storage::Subscriber;
using textfiles::FileStatus;

namespace {

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString kind = args.value(1);
    const QString appDir = args.value(2);
    const bool kill = args.value(3) == QLatin1String("kill");
    const int stop = args.value(4).toInt();

    if (kind == QLatin1String("start")) {
        storage::removeSaveLeftovers(appDir);
        const auto book = storage::recoverAddressBook(appDir);
        const auto profile = storage::recoverProfile(appDir);
        std::printf("book %d profile %d\n", int(book), int(profile));
        return 0;
    }

    const QByteArray newContents = contents(appDir + QStringLiteral("/new"));
    int steps = 0;
    FileSteps::setObserver([&](FileSteps::Step) {
        if (++steps != stop)
            return true;
        if (kill)
            std::raise(SIGKILL);
        return false;
    });

    FileStatus status = FileStatus::Ok;
    if (kind == QLatin1String("book")) {
        const QByteArray seen = contents(storage::addressBookFilePath(appDir));
        status = storage::saveSubscribers(appDir, seen, BookLines(newContents)).status;
    } else if (kind == QLatin1String("append")) {
        status = AppendSubscriber(appDir, Subscriber{"New", "Subscriber", "+7 900", "n@b.ru"});
    } else {
        QByteArray seen = contents(storage::ProfileFilePath(appDir));
        const QList<QByteArray> lines = newContents.split('\n');
        Profile p;
        QString* fields[] = {&p.FirstName, &p.LastName, &p.MiddleName, &p.Email, &p.MobilePhone};
        for (int i = 0; i < 5; ++i)
            *fields[i] = QString::fromLatin1(lines.value(i).chopped(1));
        status = storage::saveProfile(appDir, seen, p);
    }
    std::printf("steps %d status %d\n", steps, int(status));
    return 0;
}
