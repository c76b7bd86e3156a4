// Adds COUNT subscribers to the address book in APPDIR, one call each, as a second program
// would, and prints each one's number with whether it was reported added.
// Usage: add_subscribers APPDIR COUNT
#include "storage/AddressBookFile.h"

#include <QCoreApplication>
#include <cstdio>

using storage::AppendSubscriber;
using storage::Subscriber;
using textfiles::FileStatus;

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QString appDir = app.arguments().value(1);
    const int count = app.arguments().value(2).toInt();
    for (int i = 0; i < count; ++i) {
        const QString n = QString::number(i);
        const Subscriber s{"Added", n, "+7" + n, "a" + n + "@b.ru"};
        const bool added = AppendSubscriber(appDir, s) == FileStatus::Ok;
        std::printf("%d %s\n", i, added ? "added" : "refused");
        std::fflush(stdout);
    }
    return 0;
}
