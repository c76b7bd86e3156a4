// Saves a data file in APPDIR as the program does, counting the steps by which the file
// changes on disk (each write, sync, rename, truncate, removal). At step STEP it is killed
// ("kill") or that step fails as on a full disk ("fail"); STEP 0 lets every step run. Prints
// "steps N status S intact I retry R" when it gets to the end: whether the file was as it had
// been after a failed save, and how the same save then ended once more.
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

    const QString file = kind == QLatin1String("profile") ? storage::ProfileFilePath(appDir)
                                                          : storage::addressBookFilePath(appDir);
    QByteArray seen = contents(file);
    const auto save = [&] {
        if (kind == QLatin1String("book"))
            return storage::saveSubscribers(appDir, seen, BookLines(newContents)).status;
        if (kind == QLatin1String("append"))
            return AppendSubscriber(appDir, Subscriber{"New", "Subscriber", "+7 900", "n@b.ru"});
        const QList<QByteArray> lines = newContents.split('\n');
        Profile p;
        QString* fields[] = {&p.FirstName, &p.LastName, &p.MiddleName, &p.Email, &p.MobilePhone};
        for (int i = 0; i < 5; ++i)
            *fields[i] = QString::fromLatin1(lines.value(i).chopped(1));
        return storage::saveProfile(appDir, seen, p);
    };
    const FileStatus status = save();
    // A failed save leaves the file as it was, and this program's own failed write is no
    // reason to refuse the next one.
    const bool intact = status == FileStatus::Ok || contents(file) == seen;
    const FileStatus retry = status == FileStatus::Ok ? status : save();
    std::printf("steps %d status %d intact %d retry %d\n", steps, int(status), int(intact),
                int(retry));
    return 0;
}
