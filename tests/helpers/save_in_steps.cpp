// Saves a data file in APPDIR as the program does, counting the steps by which the file
// changes on disk (each write, sync, rename, truncate, removal). At step STEP it is killed
// ("kill") or that step fails as on a full disk ("fail"); STEP 0 lets every step run. Prints
// "steps N status S intact I retry R" when it gets to the end: whether the file was as it had
// been after a failed save, and how the same save then ended once more.
// Usage: save_in_steps book|append|profile|journal APPDIR kill|fail STEP
// book: the book is saved as APPDIR/new (a file of subscriber lines) over the file as it
// stands; append: one subscriber is added; profile: the profile is saved as the five lines
// of APPDIR/new; journal: the journal loses the messages sent before 2023.
// Usage: save_in_steps start APPDIR
// What the program does at its next start (the journal: at its next reading): prints
// "book R profile R journal R", what became of a save of each that was cut short (0 none, 1
// put back, 2 not yet).
#include "sending/Journal.h"
#include "storage/AddressBookFile.h"
#include "storage/DataFiles.h"
#include "storage/ProfileFile.h"
#include "textfiles/FileSteps.h"

#include <QCoreApplication>
#include <QDate>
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
        const auto journal = sending::Journal(appDir).read().recovery;
        std::printf("book %d profile %d journal %d\n", int(book), int(profile), int(journal));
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

    const QString file = kind == QLatin1String("profile")   ? storage::ProfileFilePath(appDir)
                         : kind == QLatin1String("journal") ? sending::journalFilePath(appDir)
                                                            : storage::addressBookFilePath(appDir);
    QByteArray seen = contents(file);
    const auto save = [&] {
        if (kind == QLatin1String("book"))
            return storage::saveSubscribers(appDir, seen, BookLines(newContents)).status;
        if (kind == QLatin1String("append"))
            return AppendSubscriber(appDir, Subscriber{"New", "Subscriber", "+7 900", "n@b.ru"});
        if (kind == QLatin1String("journal"))
            return sending::Journal(appDir).removeBefore(QDate(2023, 1, 1).startOfDay());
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
