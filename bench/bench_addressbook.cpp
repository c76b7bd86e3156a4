// Opening (read, decode, fill the grid, first paint) and saving large address books.
#include "tests/support/TestProgram.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTableView>
#include <QTest>
#include <cstdio>

using windowkit::Form;
using windowkit::FormId;

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    for (const int count : {32766, 100000}) {
        TestProgram t;
        t.writeFile("profile.kvd", "\r\n\r\n\r\n\r\n\r\n");
        QByteArray book;
        for (int i = 0; i < count; ++i) {
            book += "\xC8\xE2\xE0\xED" + QByteArray::number(i) + "|\xCF\xE5\xF2\xF0\xEE\xE2|+7916"
                    + QByteArray::number(1000000 + i) + "|user" + QByteArray::number(i)
                    + "@mail.ru\r\n";
        }
        t.writeFile("abooks.kvd", book);
        t.start();
        QTest::qWait(2000);   // the browser engine has started by then

        QElapsedTimer timer;
        timer.start();
        Form* form3 = t.program->forms().show(FormId::Form3);
        QCoreApplication::processEvents();
        const double openMs = timer.nsecsElapsed() / 1e6;
        if (form3->findChild<QTableView*>("MSGrid")->model()->rowCount() != count + 1)
            return 1;

        double saveMs = 0;
        t.answerer.whileShown = [&](const ModalAnswerer::Box&) {
            saveMs = timer.nsecsElapsed() / 1e6;
        };
        timer.restart();
        QTest::mouseClick(form3->findChild<QLabel*>("Label8"), Qt::LeftButton);
        if (t.readFile("abooks.kvd") != book)
            return 1;
        std::printf("address book of %6d: open %7.1f ms (%5.2f us a row), "
                    "save %6.1f ms (%5.2f us a row)\n",
                    count, openMs, openMs * 1000 / count, saveMs, saveMs * 1000 / count);
    }
    return 0;
}
