/*
 * Drives the whole program through its address-book windows with real mouse and key events: the
 * book grid (Form3) and the add-subscriber window (Form4). Each test checks both what the grid
 * shows and the exact bytes of abooks.kvd afterwards. Every test starts in a fresh temporary
 * directory with a blank profile, unless it builds its own TestProgram with other settings before
 * starting it. Helpers find windows by FormId, click label buttons by object name and fill the
 * adder's four fields. The TestProgram's ModalAnswerer answers every message box, and its record
 * tells which boxes appeared, in order.
 */
#include "tests/support/FileSizeLimit.h"
#include "storage/AddressBookFile.h"
#include "tests/support/TestProgram.h"
#include "textfiles/Ansi.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLockFile>
#include <QProgressDialog>
#include <QTableView>
#include <QTimer>
#include <QStyle>
#include <QScrollBar>
#include <QTest>

using windowkit::Form;
using windowkit::FormId;

namespace {

// Three subscribers; the third has a single space as its surname and an empty e-mail, both of
// which tests expect kept as they are.
const QByteArray threeLines("Ivan|Petrov|111|ivan@mail.ru\r\n"
                            "Anna|Sidorova|222|anna@mail.ru\r\n"
                            "Oleg| |333|\r\n");
// The text of the first-use notice, CRLF included, which two tests expect word for word.
const QString notice = QStringLiteral("Файл адресной книги не найден.\r\nПрограмма создаст "
                                      "вышеуказанный файл по умолчанию в Вашу рабочую "
                                      "директорию.");

QByteArray cp1251(const QString& text)
{
    // Writes Cyrillic fixtures in the book file's own encoding, as the program reads them.
    return *textfiles::Ansi::encode(text);
}

} // namespace

class AddressBookTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestProgram> t;

    // loaded() gives a window only while it exists, so the tests read a null result as that window
    // being closed.
    Form* form(FormId id) const { return t->program->forms().loaded(id); }
    Form* book() const { return form(FormId::Form3); }
    Form* adder() const { return form(FormId::Form4); }
    QTableView* grid() const { return book()->findChild<QTableView*>("MSGrid"); }
    QString cell(int row, int column) const
    {
        // Column 0 is the row number; columns 1 to 4 are name, surname, phone and e-mail.
        return grid()->model()->index(row, column).data().toString();
    }
    QStringList numbers() const
    {
        QStringList out;
        // Includes the blank last row, whose number is empty.
        for (int r = 0; r < grid()->model()->rowCount(); ++r)
            out << cell(r, 0);
        return out;
    }
    void click(Form* form, const char* label)
    {
        QTest::mouseClick(form->findChild<QLabel*>(label), Qt::LeftButton);
    }
    // Makes the row current through its column 1; the delete and choose buttons act on the current
    // row.
    void selectRow(int row) { grid()->setCurrentIndex(grid()->model()->index(row, 1)); }
    [[nodiscard]] bool openBook()
    {
        // trigger() runs the load before returning, so true means the book window is up and
        // filled.
        t->form1->findChild<QAction*>("mLook")->trigger();
        return book();
    }
    QLineEdit* field(int n) const
    {
        return adder()->findChild<QLineEdit*>(QStringLiteral("Text%1").arg(n));
    }
    void fillAdder(const QStringList& values)
    {
        // Each field is cleared before typing, so nothing stays from an earlier fill; values must
        // hold exactly four strings.
        for (int i = 0; i < 4; ++i) {
            field(i + 1)->clear();
            typeText(field(i + 1), values.at(i));
        }
    }
    QString phone() const { return t->find<QLineEdit>("txtPhone")->text(); }
    // The program with a book of `rows` subscribers, whose progress shows at once.
    QByteArray startWithBigBook(int rows)
    {
        t = std::make_unique<TestProgram>();
        // A zero delay makes the progress dialog appear at once, so the tests can catch it.
        t->settings.bookProgressAfter = std::chrono::milliseconds(0);
        t->writeFile("profile.kvd", "\r\n\r\n\r\n\r\n\r\n");
        QByteArray bytes;
        // Each line is about 40 bytes, so 200 000 lines make roughly 8 MB. Phones differ by row so
        // that rows can be told apart.
        for (int i = 0; i < rows; ++i)
            bytes += "Name" + QByteArray::number(i) + "|Family|+7916" + QByteArray::number(i)
                     + "|user@mail.ru\r\n";
        t->writeFile("abooks.kvd", bytes);
        // The result is not checked here; each caller verifies form1 itself.
        t->start();
        return bytes;
    }

private slots:
    void init()
    {
        t = std::make_unique<TestProgram>();
        // A blank profile of five empty lines. The book is left absent unless a test writes one.
        t->writeFile("profile.kvd", "\r\n\r\n\r\n\r\n\r\n");
        QVERIFY(t->start());
    }
    void cleanup() { t.reset(); }

    // A big book is read a piece at a time: the windows' timers run and the progress shows
    // meanwhile (here at once; the program waits half a second first), and every row is in
    // the grid, in file order, when the window comes up.
    void bigBookLoadStaysAlive()
    {
        // Confirms the program's own default delay, which startWithBigBook overrides to zero.
        QCOMPARE(ProgramSettings().bookProgressAfter, std::chrono::milliseconds(500));
        constexpr int rows = 200000;   // 8 MB
        const QByteArray bytes = startWithBigBook(rows);
        QVERIFY(t->form1);

        int ticks = 0;
        bool progressShown = false;
        // A zero-interval timer fires on each pass of the event loop, so ticks counts the passes
        // made while the book loads. Two or more show that the load let the loop run.
        QTimer tick(t->form1);
        connect(&tick, &QTimer::timeout, this, [&] {
            ++ticks;
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (qobject_cast<QProgressDialog*>(w) && w->isVisible())
                    progressShown = true;
            }
        });
        tick.start(0);
        // trigger() returns only after the load, so the timer is counted during it alone.
        QVERIFY(openBook());
        tick.stop();
        QVERIFY2(ticks >= 2, "the windows' timers stood still while the book was read");
        QVERIFY(progressShown);
        // One grid row per subscriber, plus the blank row.
        QCOMPARE(grid()->model()->rowCount(), rows + 1);
        QCOMPARE(cell(rows - 1, 1), QString("Name%1").arg(rows - 1));
        // Numbers start at 1, so grid row rows − 1 shows the number rows.
        QCOMPARE(cell(rows - 1, 0), QString::number(rows));
        // Once the window is up, no progress dialog may still be visible.
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<QProgressDialog*>(w) || !w->isVisible());
    }

    // A line of 10 MB shows elided and costs nothing to show; deleting another row and saving
    // writes every byte of it back.
    void longLineKeepsEveryByte()
    {
        // 10 MiB of 'x' plus one byte above 127, as the first field of the fourth line.
        const QByteArray huge = QByteArray(10 << 20, 'x') + "\xC6";
        t->writeFile("abooks.kvd", threeLines + huge + "|Long|555|\r\n" + "Last|L|666|\r\n");
        QVERIFY(openBook());
        const QString shown = cell(3, 1);
        // The shown text is cut to under 1000 characters and ends in an ellipsis; the later save
        // shows the field itself kept every byte.
        QVERIFY(shown.size() < 1000);
        QVERIFY(shown.endsWith(u'…'));
        QCOMPARE(cell(3, 2), "Long");
        selectRow(3);
        // Choosing the row hands its phone to the main window, so the fields after the huge one
        // were split correctly.
        click(book(), "Label9");
        QCOMPARE(phone(), "555");
        QVERIFY(openBook());
        selectRow(0);
        click(book(), "Label6");
        click(book(), "Label8");
        // The first line is gone; every other byte, the huge field included, is unchanged.
        QCOMPARE(t->readFile("abooks.kvd"),
                 threeLines.mid(threeLines.indexOf("\r\n") + 2) + huge + "|Long|555|\r\n"
                     + "Last|L|666|\r\n");
    }

    // Ctrl+F opens a find field below the book; typing highlights the first row whose name,
    // surname, phone or e-mail holds the text, whatever its case; Enter and F3 go on to the
    // next, Shift+F3 back to the previous, round past either end; Esc closes the field.
    void findAsYouType_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("keys");   // F3 (Enter), Shift+F3, after the text
        QTest::addColumn<int>("row");           // -1: the field says nothing matched
        QTest::addColumn<bool>("secondDeleted"); // the second row deleted before the find
        const int f3 = Qt::Key_F3;
        // The modifier bits travel in the same int and are split off again when the key is sent.
        const int shiftF3 = Qt::SHIFT | Qt::Key_F3;
        const int enter = Qt::Key_Return;
        QTest::newRow("first") << "иван" << QList<int>{} << 0 << false;
        // In the fixture, "иван" is in the name of row 0 (Иван) and the surname of row 2 (Иванов),
        // so next and previous alternate between those two rows.
        QTest::newRow("next") << "иван" << QList<int>{f3} << 2 << false;
        QTest::newRow("Enter is next") << "иван" << QList<int>{enter} << 2 << false;
        QTest::newRow("next wraps") << "иван" << QList<int>{f3, f3} << 0 << false;
        QTest::newRow("previous wraps") << "иван" << QList<int>{shiftF3} << 2 << false;
        QTest::newRow("previous") << "иван" << QList<int>{f3, shiftF3} << 0 << false;
        // ёлКИН must find Ёлкин in row 4 whatever the case, with ё folded like the other letters.
        QTest::newRow("Cyrillic case") << "ёлКИН" << QList<int>{} << 4 << false;
        // petr@ finds the upper-case e-mail in row 4.
        QTest::newRow("Latin case") << "petr@" << QList<int>{} << 4 << false;
        // The first and last capital of the Latin alphabet, in a line of Latin text alone.
        QTest::newRow("Latin Z") << "zakharov" << QList<int>{} << 5 << false;
        QTest::newRow("Latin A") << "alla" << QList<int>{} << 5 << false;
        // '@' and '[' come just before A and just after Z in ASCII. They must match only
        // themselves, here in row 5's e-mail.
        QTest::newRow("beside the capitals") << "[@]" << QList<int>{} << 5 << false;
        // "33" is found only in row 2's phone, 333.
        QTest::newRow("phone") << "33" << QList<int>{} << 2 << false;
        // Row 3 has a fifth field; only the first four are searched.
        QTest::newRow("beyond the four fields") << "лишнее" << QList<int>{} << -1 << false;
        // Text spanning the separator between two fields never matches; each field is searched
        // alone.
        QTest::newRow("across fields") << "ов|1" << QList<int>{} << -1 << false;
        QTest::newRow("no match") << "сидорова1" << QList<int>{} << -1 << false;
        // With row 1 deleted, Anna is not found, and Oleg Иванов, file row 2, becomes grid row 1.
        QTest::newRow("a deleted row") << "анна" << QList<int>{} << -1 << true;
        QTest::newRow("after a deleted row") << "иванов" << QList<int>{} << 1 << true;
    }
    void findAsYouType()
    {
        QFETCH(QString, text);
        QFETCH(QList<int>, keys);
        QFETCH(int, row);
        QFETCH(bool, secondDeleted);
        t->writeFile("abooks.kvd", cp1251("Иван|Петров|111|ivan@mail.ru\r\n"
                                          "Анна|Сидорова|222|anna@mail.ru\r\n"
                                          "Oleg|Иванов|333|\r\n"
                                          "x|y|z|w|лишнее\r\n"
                                          "ПЁТР|Ёлкин|444|PETR@MAIL.RU\r\n"
                                          "Alla|Zakharova|555|Z[@]A@MAIL.RU\r\n"));
        QVERIFY(openBook());
        if (secondDeleted) {
            selectRow(1);
            click(book(), "Label6");
        }
        // The size before the find field opens, which Esc must restore exactly.
        const QSize closed = book()->size();
        // Another row is made current first, so a match must move the selection.
        selectRow(1);
        QVERIFY(QTest::qWaitForWindowActive(book()));   // as a window's shortcut needs
        // Ctrl+F is sent to the grid, inside the active book window.
        QTest::keyClick(grid(), Qt::Key_F, Qt::ControlModifier);
        auto* field = book()->findChild<QLineEdit*>("findField");
        auto* status = book()->findChild<QLabel*>("findStatus");
        QVERIFY(field->isVisible() && field->hasFocus());
        // The find field appears below the grid by making the window taller.
        QVERIFY(book()->height() > closed.height());
        typeText(field, text);
        // Each key is split into its key code and modifier bits, e.g. Shift+F3 into F3 and Shift.
        for (const int key : keys)
            QTest::keyClick(field, Qt::Key(key & ~Qt::KeyboardModifierMask),
                            Qt::KeyboardModifiers(key & Qt::KeyboardModifierMask));
        // A miss shows its text in the status label. A hit leaves the label empty and selects the
        // whole row.
        if (row < 0) {
            QCOMPARE(status->text(), "ничего не найдено");
        } else {
            QCOMPARE(status->text(), QString());
            QCOMPARE(grid()->currentIndex().row(), row);
            QVERIFY(grid()->selectionModel()->isRowSelected(row));
        }
        QTest::keyClick(field, Qt::Key_Escape);
        QVERIFY(book());   // Esc closed the find field, not the window
        QVERIFY(!field->isVisible());
        QCOMPARE(book()->size(), closed);
        QVERIFY(grid()->hasFocus());
    }

    void firstUseCreatesAnEmptyBook()
    {
        // With no abooks.kvd, clicking the book picture shows the notice once and then creates an
        // empty file.
        QTest::mouseClick(t->find<QLabel>("Image1"), Qt::LeftButton);
        QVERIFY(book());
        QCOMPARE(t->answerer.boxes.size(), 1);
        QCOMPARE(t->answerer.boxes.first(),
                 (ModalAnswerer::Box{"Первая загрузка Quorvel", notice,
                                     QMessageBox::Information}));
        QCOMPARE(t->readFile("abooks.kvd"), QByteArray());
        // An empty book still has the blank row.
        QCOMPARE(numbers(), QStringList{""});
        click(book(), "Label7");
        QVERIFY(!book());
        QVERIFY(openBook());
        // The file exists now, so the second opening shows no further notice.
        QCOMPARE(t->answerer.boxes.size(), 1);
    }

    void loadShowsRowsAndOneBlankRow()
    {
        t->writeFile("abooks.kvd", threeLines);
        QVERIFY(openBook());
        QCOMPARE(book()->windowTitle(), "Адресная книга");
        // Three rows numbered from 1, plus one blank row.
        QCOMPARE(numbers(), QStringList({"1", "2", "3", ""}));
        QCOMPARE(cell(1, 1), "Anna");
        QCOMPARE(cell(1, 2), "Sidorova");
        QCOMPARE(cell(1, 3), "222");
        QCOMPARE(cell(1, 4), "anna@mail.ru");
        // The space-only surname is shown as it is, not trimmed.
        QCOMPARE(cell(2, 2), " ");
        QCOMPARE(grid()->currentIndex().row(), 0);
        // Widths are design units divided by 15: 400 gives 26 and 1800 gives 120.
        QCOMPARE(grid()->columnWidth(0), 400 / 15);
        QCOMPARE(grid()->columnWidth(1), 1800 / 15);
        // Cells cannot be edited in place.
        QCOMPARE(grid()->model()->flags(grid()->model()->index(0, 1)) & Qt::ItemIsEditable,
                 Qt::NoItemFlags);
        QVERIFY(t->answerer.boxes.isEmpty());
    }

    // Every number shows whole and every column stays in sight, without a horizontal scroll
    // bar, in the window's own size: the number column widens as far as its numbers need
    // (three digits fit the design's width) and the other columns give up what the grid
    // lacks.
    void numberColumnFitsItsNumbers_data()
    {
        QTest::addColumn<int>("rows");
        QTest::newRow("999") << 999;
        QTest::newRow("1 200") << 1200;
        QTest::newRow("100 000") << 100000;
    }
    void numberColumnFitsItsNumbers()
    {
        QFETCH(int, rows);
        QByteArray file;
        for (int i = 0; i < rows; ++i)
            file += "a|b|" + QByteArray::number(i) + "|c\r\n";
        t->writeFile("abooks.kvd", file);
        QVERIFY(openBook());
        // 8775 by 6495 design units make 585 by 433 pixels, the size the window keeps whatever the
        // row count.
        QCOMPARE(book()->size(), QSize(8775 / 15, 6495 / 15));
        // The last rows in sight: the grid's own measure of what its cells need counts them.
        grid()->scrollToBottom();
        QCOMPARE(grid()->model()->data(grid()->model()->index(rows - 1, 0)).toString(),
                 QString::number(rows));
        // QTableView makes sizeHintForColumn protected; the cast reaches QAbstractItemView's
        // public declaration, which dispatches to the same override.
        const int needed = static_cast<QAbstractItemView*>(grid())->sizeHintForColumn(0);
        QVERIFY2(grid()->columnWidth(0) >= needed,
                 qPrintable(QStringLiteral("%1 < %2").arg(grid()->columnWidth(0)).arg(needed)));
        // The five columns together must fit inside the viewport.
        int widths = 0;
        for (int c = 0; c < 5; ++c)
            widths += grid()->columnWidth(c);
        QVERIFY2(widths <= grid()->viewport()->width(),
                 qPrintable(QStringLiteral("%1 > %2").arg(widths).arg(grid()->viewport()->width())));
        QVERIFY(!grid()->horizontalScrollBar()->isVisible());
        // 999 rows need three digits, which fit the design width, so every column keeps its design
        // width.
        if (rows == 999) {
            const int design[] = {400, 1800, 2000, 2000, 2000};
            for (int c = 0; c < 5; ++c)
                QCOMPARE(grid()->columnWidth(c), design[c] / 15);
        }
    }

    // Deleting leaves a gap in the numbers; saving writes the rest, the next opening renumbers.
    void deleteSaveReopen()
    {
        t->writeFile("abooks.kvd", threeLines);
        QVERIFY(openBook());
        selectRow(1);
        click(book(), "Label6");
        // Deleting leaves the other numbers and the file unchanged until a save.
        QCOMPARE(numbers(), QStringList({"1", "3", ""}));
        QCOMPARE(t->readFile("abooks.kvd"), threeLines);
        // The save reports its success in a single box and writes the remaining lines.
        click(book(), "Label8");
        QCOMPARE(t->answerer.boxes.size(), 1);
        QCOMPARE(t->answerer.boxes.first().text, "Адресная книга успешно сохранена.");
        QCOMPARE(t->answerer.boxes.first().title, "Сохранение данных");
        QCOMPARE(t->readFile("abooks.kvd"),
                 QByteArray("Ivan|Petrov|111|ivan@mail.ru\r\nOleg| |333|\r\n"));
        QCOMPARE(numbers(), QStringList({"1", "3", ""}));
        click(book(), "Label7");
        QVERIFY(openBook());
        // Reopening reads the file afresh and numbers the rows from 1 again.
        QCOMPARE(numbers(), QStringList({"1", "2", ""}));
    }

    // A label button pressed and let go outside it does nothing, as any button.
    void releasedOutsideALabelNothingHappens()
    {
        t->writeFile("abooks.kvd", threeLines);
        QVERIFY(openBook());
        selectRow(1);
        QLabel* remove = book()->findChild<QLabel*>("Label6");
        QTest::mousePress(remove, Qt::LeftButton);
        // Released 5 pixels right of the label, so the press is cancelled and nothing is deleted.
        QTest::mouseRelease(remove, Qt::LeftButton, {}, QPoint(remove->width() + 5, 2));
        QCOMPARE(numbers(), QStringList({"1", "2", "3", ""}));
        // A full click on the same label then deletes the row.
        QTest::mouseClick(remove, Qt::LeftButton);
        QCOMPARE(numbers(), QStringList({"1", "3", ""}));
    }

    void deleteOnTheBlankRowRemovesNothing()
    {
        t->writeFile("abooks.kvd", threeLines);
        QVERIFY(openBook());
        // Row 3 is the blank row, which has nothing to delete.
        selectRow(3);
        click(book(), "Label6");
        QCOMPARE(numbers(), QStringList({"1", "2", "3", ""}));
        QVERIFY(t->answerer.boxes.isEmpty());
    }

    void emptyBook()
    {
        t->writeFile("abooks.kvd", "");
        QVERIFY(openBook());
        // Deleting from an empty book shows a single error box and changes nothing.
        click(book(), "Label6");
        QCOMPARE(t->answerer.boxes.size(), 1);
        QCOMPARE(t->answerer.boxes.first(),
                 (ModalAnswerer::Box{"Ошибка удаления записей",
                                     "Ошибка удаления записи.\r\nАдресная книга пуста. "
                                     "Удалять нечего.",
                                     QMessageBox::Critical}));
        QCOMPARE(numbers(), QStringList{""});
        click(book(), "Label8");
        // Saving the empty book leaves the file empty.
        QCOMPARE(t->readFile("abooks.kvd"), QByteArray());
    }

    void choose_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("doubleClick");
        QTest::addColumn<QString>("phone");
        // -1 leaves the current row as the book opened it: the first.
        QTest::newRow("first row, right after opening") << -1 << false << "111";
        // The blank row clears the phone that was typed before.
        QTest::newRow("blank row empties the phone") << 3 << false << "";
        QTest::newRow("double click on a row") << 2 << true << "333";
    }
    void choose()
    {
        QFETCH(int, row);
        QFETCH(bool, doubleClick);
        QFETCH(QString, phone);
        t->writeFile("abooks.kvd", threeLines);
        // Typed before the book opens, so the test can see the choice replace it.
        typeText(t->find<QLineEdit>("txtPhone"), "typed before");
        QVERIFY(openBook());
        if (row >= 0 && !doubleClick)
            selectRow(row);
        if (doubleClick) {
            QWidget* viewport = grid()->viewport();
            // The centre of the phone column's cell, in viewport coordinates.
            const QPoint at = grid()->visualRect(grid()->model()->index(row, 2)).center();
            // A real double click: press and release, then the second press.
            QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
            QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
        } else {
            click(book(), "Label9");
        }
        QCOMPARE(this->phone(), phone);
        // Choosing a row closes the book.
        QVERIFY(!book());
    }

    // "добавить" hands over to the add-subscriber window; closing that one opens the book
    // again, read afresh, whether by its button or by its close box.
    void addHandsOverBothWays_data()
    {
        QTest::addColumn<bool>("closeBox");
        QTest::newRow("button") << false;
        QTest::newRow("close box") << true;
    }
    void addHandsOverBothWays()
    {
        QFETCH(bool, closeBox);
        t->writeFile("abooks.kvd", threeLines);
        QVERIFY(openBook());
        selectRow(0);
        click(book(), "Label6");   // not saved: lost by the hand-over
        // Label10 opens the adder and closes the book.
        click(book(), "Label10");
        QVERIFY(!book());
        QVERIFY(adder());
        // Focus starts in the first field.
        QCOMPARE(adder()->focusWidget(), field(1));
        fillAdder({"Мария", "Иванова", "444", "m@mail.ru"});
        click(adder(), "Label5");
        // Single spaces count as filled, and the line is written with them.
        fillAdder({" ", " ", " ", " "});
        click(adder(), "Label5");
        // Two additions, two success boxes.
        QCOMPARE(t->answerer.boxes.size(), 2);
        QCOMPARE(t->answerer.boxes.at(0).text, "Абонент в адресную книгу успешно добавлен.");
        QCOMPARE(t->answerer.boxes.at(0).title, "Запись данных");
        // After a successful add, the program empties the fields.
        QVERIFY(field(1)->text().isEmpty());
        // Both new lines are appended to the file as it was. The deleted first line was never
        // saved, so it is still there.
        QCOMPARE(t->readFile("abooks.kvd"),
                 threeLines + "\xCC\xE0\xF0\xE8\xFF|\xC8\xE2\xE0\xED\xEE\xE2\xE0|444|m@mail.ru\r\n"
                              " | | | \r\n");
        if (closeBox)
            adder()->close();
        else
            click(adder(), "Label7");
        QVERIFY(!adder());
        QVERIFY(book());
        // The book reopens read afresh: the unsaved deletion is lost, and the two added
        // subscribers are rows 4 and 5.
        QCOMPARE(numbers(), QStringList({"1", "2", "3", "4", "5", ""}));
        QCOMPARE(cell(3, 1), "Мария");
    }

    // With both windows open, closing the add-subscriber window only brings the book up.
    void bookAlreadyOpenIsNotReread()
    {
        t->writeFile("abooks.kvd", threeLines);
        QVERIFY(openBook());
        Form* first = book();
        selectRow(0);
        click(book(), "Label6");
        // mAdd opens the adder while the book stays open.
        t->form1->findChild<QAction*>("mAdd")->trigger();
        QVERIFY(adder());
        fillAdder({"a", "b", "c", "d"});
        click(adder(), "Label5");
        click(adder(), "Label7");
        // The same window object as before, not a new one.
        QCOMPARE(book(), first);
        // The unsaved deletion still stands, and the added line is not shown.
        QCOMPARE(numbers(), QStringList({"2", "3", ""}));
    }

    // A save keeps what the add-subscriber window appended meanwhile, after the grid's rows.
    void saveKeepsLinesAppendedMeanwhile()
    {
        t->writeFile("abooks.kvd", threeLines);
        QVERIFY(openBook());
        t->form1->findChild<QAction*>("mAdd")->trigger();
        fillAdder({"New", "One", "555", "n@o.ru"});
        // The add appends its line to the file while the book is open.
        click(adder(), "Label5");
        selectRow(0);
        click(book(), "Label6");
        click(book(), "Label8");
        const QByteArray expected("Anna|Sidorova|222|anna@mail.ru\r\nOleg| |333|\r\n"
                                  "New|One|555|n@o.ru\r\n");
        // The save writes the grid's remaining rows, then the line added meanwhile.
        QCOMPARE(t->readFile("abooks.kvd"), expected);
        // The added subscriber now shows as number 4.
        QCOMPARE(numbers(), QStringList({"2", "3", "4", ""}));
        // A second save neither loses nor doubles them, and the window knows what it wrote
        // itself.
        const qsizetype boxes = t->answerer.boxes.size();
        // The second save must find the file as the first one left it, and write the same bytes.
        click(book(), "Label8");
        QCOMPARE(t->readFile("abooks.kvd"), expected);
        QCOMPARE(t->answerer.boxes.size(), boxes + 1);
        QCOMPARE(t->answerer.boxes.last().text, "Адресная книга успешно сохранена.");
    }

    void saveRefusesAFileChangedOtherwise()
    {
        t->writeFile("abooks.kvd", threeLines);
        QVERIFY(openBook());
        const QByteArray other("Changed|by|another|program\r\n");
        // The file changes while the book is open.
        t->writeFile("abooks.kvd", other);
        // The save is refused with a critical box, and the other program's content stays.
        click(book(), "Label8");
        QCOMPARE(t->answerer.boxes.size(), 1);
        QCOMPARE(t->answerer.boxes.first().icon, QMessageBox::Critical);
        QCOMPARE(t->readFile("abooks.kvd"), other);
        QVERIFY(book());
    }

    // Another program holding the book: the save waits for it (the program 5 s), then says
    // why it refused.
    void saveOfAHeldBookSaysWhy()
    {
        QCOMPARE(ProgramSettings().bookLockWait, std::chrono::seconds(5));
        t->writeFile("abooks.kvd", threeLines);
        QVERIFY(openBook());
        // A lock taken here, beside the book, stands for another program.
        QLockFile other(t->path("abooks.kvd.lock"));
        QVERIFY(other.tryLock());
        QElapsedTimer waited;
        waited.start();
        click(book(), "Label8");
        // The save gives up only after the full wait, which is shortPause in these tests.
        QVERIFY(waited.elapsed() >= t->settings.bookLockWait.count());
        QCOMPARE(t->answerer.boxes.size(), 1);
        QCOMPARE(t->answerer.boxes.first().text,
                 "Адресная книга не сохранена; файл оставлен без изменений.\r\nПричина: файл "
                 "сейчас записывает другая программа; попробуйте еще раз.");
        QCOMPARE(t->readFile("abooks.kvd"), threeLines);
    }

    // A save of the book or the profile that was cut short is put back from the copy of the
    // old contents it kept, and the user is told that nothing was lost: at the start, or at
    // the book's opening. What such saves left behind is gone after the start.
    void cutShortSaveIsPutBack_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("ofWhat");
        QTest::addColumn<bool>("whileRunning");
        QTest::newRow("book, at the start") << "abooks.kvd" << "адресной книги" << false;
        QTest::newRow("profile, at the start") << "profile.kvd" << "профайла" << false;
        QTest::newRow("book, at its opening") << "abooks.kvd" << "адресной книги" << true;
    }
    void cutShortSaveIsPutBack()
    {
        QFETCH(QString, file);
        QFETCH(QString, ofWhat);
        QFETCH(bool, whileRunning);
        t = std::make_unique<TestProgram>();
        // A profile of five numbered lines, so a restored profile can be told from a blank one.
        const QByteArray profile("1\r\n2\r\n3\r\n4\r\n5\r\n");
        t->writeFile("profile.kvd", profile);
        t->writeFile("abooks.kvd", threeLines);
        const QByteArray old = file == "profile.kvd" ? profile : threeLines;
        // Simulates an interrupted save: the file holds new, partial content, and the backup
        // beside it holds the old bytes.
        const auto cutShort = [&] {
            t->writeFile(file, "New|half" + old.mid(6));
            t->writeFile(file + ".quorvel-backup", old);
        };
        // Temporary files of saves that never replaced their targets; after the start only the two
        // real files may remain.
        t->writeFile("abooks.kvd.Ab12Cd", "a new book never put in place");
        t->writeFile("profile.kvd.Xy12Zw", "a new profile never put in place");
        if (!whileRunning)
            cutShort();
        QVERIFY(t->start());
        if (whileRunning) {
            // With nothing to restore, the start shows no box.
            QVERIFY(t->answerer.boxes.isEmpty());
            cutShort();
            QVERIFY(openBook());
            // The book opens with its restored content: its first row is Ivan again.
            QCOMPARE(cell(0, 1), "Ivan");
        }
        const ModalAnswerer::Box told{
            "Восстановление данных",
            "Прошлое сохранение " + ofWhat + " было прервано. Файл восстановлен в том виде, в "
            "каком он был до этого сохранения: ничего из сохраненного ранее не потеряно.",
            QMessageBox::Information};
        // Exactly one box, the restoration notice, naming the file it restored.
        QCOMPARE(t->answerer.boxes, QList<ModalAnswerer::Box>{told});
        QCOMPARE(t->readFile(file), old);
        // The backup and both leftover files are gone.
        QCOMPARE(QDir(t->dir.path()).entryList(QDir::Files),
                 QStringList({"abooks.kvd", "profile.kvd"}));
    }

    // "Выход" while an add or a save waits for another program's lock: the wait stops at
    // once, nothing is written and nothing more is said.
    void exitDuringTheLockWait_data()
    {
        QTest::addColumn<bool>("save");
        QTest::newRow("add") << false;
        QTest::newRow("save") << true;
    }
    void exitDuringTheLockWait()
    {
        QFETCH(bool, save);
        // The program's own wait, which the exit must cut short.
        t = std::make_unique<TestProgram>();
        // The program's real lock wait, so the exit has a long wait to cut short.
        t->settings.bookLockWait = storage::bookLockWait;
        t->writeFile("profile.kvd", "\r\n\r\n\r\n\r\n\r\n");
        QVERIFY(t->start());
        t->writeFile("abooks.kvd", threeLines);
        QLockFile other(t->path("abooks.kvd.lock"));
        QVERIFY(other.tryLock());
        if (save) {
            QVERIFY(openBook());
            selectRow(0);
            // An unsaved deletion, so the save would have something to write.
            click(book(), "Label6");
        } else {
            t->form1->findChild<QAction*>("mAdd")->trigger();
            // The adder is filled and ready; its add will meet the lock.
            fillAdder({"a", "b", "c", "d"});
        }
        // The exit fires 100 ms into the wait, from a timer that runs while the program waits.
        QTimer::singleShot(100, t->form1, [this] {
            t->form1->findChild<QAction*>("mnuExit")->trigger();
        });
        QElapsedTimer waited;
        waited.start();
        click(save ? book() : adder(), save ? "Label8" : "Label5");
        // Much less than the full wait: the exit cut it short.
        QVERIFY(waited.elapsed() < t->settings.bookLockWait.count());
        QVERIFY(programHasEnded());
        // Lets the test's own event loops run again after End.
        recoverFromEnd();
        QVERIFY(t->answerer.boxes.isEmpty());
        // The book is still exactly as written before the exit.
        QCOMPARE(t->readFile("abooks.kvd"), threeLines);
    }

    // Saving a big book keeps the windows alive as its opening does: their timers run and
    // the progress shows (here at once; the program waits half a second first).
    void bigBookSaveStaysAlive()
    {
        constexpr int rows = 200000;   // 8 MB
        const QByteArray bytes = startWithBigBook(rows);
        QVERIFY(t->form1);
        QVERIFY(openBook());
        selectRow(0);
        // Deleting the first row gives the save something to write.
        click(book(), "Label6");

        int ticks = 0;
        QString progressText;
        QTimer tick(t->form1);
        connect(&tick, &QTimer::timeout, this, [&] {
            ++ticks;
            for (QWidget* w : QApplication::topLevelWidgets()) {
                // Records the label of any progress dialog that is visible during the save.
                if (auto* p = qobject_cast<QProgressDialog*>(w); p && p->isVisible())
                    progressText = p->labelText();
            }
        });
        tick.start(0);
        click(book(), "Label8");
        tick.stop();
        QVERIFY2(ticks >= 2, "the windows' timers stood still while the book was saved");
        QCOMPARE(progressText, "Сохранение адресной книги...");
        QCOMPARE(t->answerer.boxes.size(), 1);
        QCOMPARE(t->answerer.boxes.first().text, "Адресная книга успешно сохранена.");
        // Everything from the second line on, since the first subscriber, Name0, was deleted.
        QCOMPARE(t->readFile("abooks.kvd"), bytes.mid(bytes.indexOf("Name1|")));
    }

    void failedWrites()
    {
        t->writeFile("abooks.kvd", threeLines);
        QVERIFY(openBook());
        selectRow(0);
        click(book(), "Label6");
        t->form1->findChild<QAction*>("mAdd")->trigger();
        fillAdder({"a", "b", "c", "d"});
        {
            // A 16-byte file-size limit for this block alone. The save rewrites the whole book,
            // and the add appends past an offset the file already exceeds, so both fail. The limit
            // is lifted before the checks.
            FileSizeLimit full(16);
            click(book(), "Label8");
            click(adder(), "Label5");
        }
        // Each failure shows its own error box, in order.
        QCOMPARE(t->answerer.boxes.size(), 2);
        QCOMPARE(t->answerer.boxes.at(0).title, "Ошибка сохранения данных");
        QCOMPARE(t->answerer.boxes.at(1).title, "Ошибка добавления абонента.");
        QCOMPARE(t->answerer.boxes.at(1).icon, QMessageBox::Critical);
        // Neither attempt changed the file.
        QCOMPARE(t->readFile("abooks.kvd"), threeLines);
        // A failed add keeps the fields as they were typed.
        QCOMPARE(field(1)->text(), "a");
        // The grid keeps its state from before the save: the deletion still stands.
        QCOMPARE(numbers(), QStringList({"2", "3", ""}));
    }

    void adderRefuses_data()
    {
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("text");
        const QString fill = QStringLiteral("Заполните все поля!");
        QTest::newRow("first empty") << QStringList{"", "b", "c", "d"} << fill;
        QTest::newRow("last empty") << QStringList{"a", "b", "c", ""} << fill;
        // A field holding the separator is refused, with its own text.
        QTest::newRow("separator") << QStringList{"a", "b|x", "c", "d"}
                                   << "Абонент не добавлен: поля не могут содержать символ «|» "
                                      "и переводы строки.";
    }
    void adderRefuses()
    {
        QFETCH(QStringList, values);
        QFETCH(QString, text);
        t->writeFile("abooks.kvd", threeLines);
        t->form1->findChild<QAction*>("mAdd")->trigger();
        fillAdder(values);
        click(adder(), "Label5");
        QCOMPARE(t->answerer.boxes.size(), 1);
        QCOMPARE(t->answerer.boxes.first().text, text);
        QCOMPARE(t->answerer.boxes.first().title, "Ошибка добавления абонента.");
        QCOMPARE(t->readFile("abooks.kvd"), threeLines);
        // After a refusal, the fields stay as they were typed.
        QCOMPARE(field(2)->text(), values.at(1));
    }

    // A pasted field far over 32 767 characters is stored whole.
    void longPastedFieldIsAddedWhole()
    {
        t->form1->findChild<QAction*>("mAdd")->trigger();
        fillAdder({"", "b", "c", "d"});
        // 40 000 characters, past QLineEdit's default maximum length of 32 767; they are pasted
        // into the emptied first field.
        const QString pasted(40'000, u'ж');
        QApplication::clipboard()->setText(pasted);
        field(1)->paste();
        click(adder(), "Label5");
        QCOMPARE(t->answerer.boxes.size(), 1);
        QCOMPARE(t->answerer.boxes.first().title, "Запись данных");
        // The pasted text arrives as 40 000 bytes, one per character.
        QCOMPARE(t->readFile("abooks.kvd"), QByteArray(40'000, '\xE6') + "|b|c|d\r\n");
    }

    void addingWithoutABookCreatesIt()
    {
        t->form1->findChild<QAction*>("mAdd")->trigger();
        fillAdder({"a", "b", "c", "d"});
        click(adder(), "Label5");
        QCOMPARE(t->answerer.boxes.size(), 1);
        QCOMPARE(t->answerer.boxes.first().title, "Запись данных");
        // The add creates the file, holding just the new line.
        QCOMPARE(t->readFile("abooks.kvd"), QByteArray("a|b|c|d\r\n"));
    }

    void shortcuts_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<FormId>("opens");
        QTest::newRow("Ctrl+L") << int(Qt::Key_L) << FormId::Form3;
        QTest::newRow("Ctrl+Ins") << int(Qt::Key_Insert) << FormId::Form4;
    }
    void shortcuts()
    {
        QFETCH(int, key);
        QFETCH(FormId, opens);
        t->writeFile("abooks.kvd", threeLines);
        // pressCtrl first makes the main window active and fails if it cannot.
        QVERIFY(t->pressCtrl(Qt::Key(key)));
        // Ctrl+L opens the book, and Ctrl+Ins opens the adder.
        QVERIFY(form(opens));
    }

    // A book that cannot be read shows empty, and saving cannot overwrite it.
    void unreadableBookIsNeverOverwritten()
    {
        // A directory in the book's place makes the book unreadable.
        QVERIFY(QDir(t->dir.path()).mkdir("abooks.kvd"));
        QVERIFY(openBook());
        QCOMPARE(t->answerer.boxes.size(), 1);
        QCOMPARE(t->answerer.boxes.first().icon, QMessageBox::Critical);
        click(book(), "Label8");
        QCOMPARE(t->answerer.boxes.size(), 2);
        QCOMPARE(t->answerer.boxes.at(1).title, "Ошибка сохранения данных");
        // Saving fails with an error box, and the directory is still there.
        QVERIFY(QFileInfo(t->path("abooks.kvd")).isDir());
    }

    void closingTheAdderWithoutABookRunsFirstUse()
    {
        t->form1->findChild<QAction*>("mAdd")->trigger();
        // Closing the adder with no book file opens the book as a first use, with the notice.
        click(adder(), "Label7");
        QVERIFY(book());
        QCOMPARE(t->answerer.boxes.size(), 1);
        QCOMPARE(t->answerer.boxes.first().text, notice);
    }
};

QTEST_MAIN(AddressBookTest)
#include "tst_addressbook.moc"
