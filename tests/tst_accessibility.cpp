// What a screen reader is told about the controls: each field, the grid and each label that
// serves as a button has a name from its caption or heading; those labels are buttons. And
// Qt's own texts, which a screen reader reads too, are Russian.
#include "tests/support/TestProgram.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>
#include <QTest>

using windowkit::Form;
using windowkit::FormId;

// Each test runs on a fresh program with a blank profile and a book of one subscriber, so the
// grids have a row whose cells can be queried.
class AccessibilityTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestProgram> t;

private slots:
    void init()
    {
        t = std::make_unique<TestProgram>();
        t->writeFile("profile.kvd", "\r\n\r\n\r\n\r\n\r\n");
        t->writeFile("abooks.kvd", "a|b|c|d\r\n");
        // start() returns the main window; a null window fails the test before any row runs.
        QVERIFY(t->start());
    }
    void cleanup() { t.reset(); }

    void namesAndRoles_data()
    {
        QTest::addColumn<FormId>("window");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QAccessible::Role>("role");
        // Each row's tag is the control plus its expected name, e.g. "txtPhone Номер телефона".
        // Names are UTF-8 literals; control names are Latin-1.
        const auto row = [](FormId window, const char* control, const char* name,
                            QAccessible::Role role) {
            QTest::addRow("%s %s", control, name)
                << window << QString::fromLatin1(control) << QString::fromUtf8(name) << role;
        };
        row(FormId::Form1, "txtPhone", "Номер телефона", QAccessible::EditableText);
        row(FormId::Form1, "txtName", "Ваше имя", QAccessible::EditableText);
        row(FormId::Form1, "txtMessage", "Текст сообщения", QAccessible::EditableText);
        row(FormId::Form1, "Command1", "отправить сообщение адресату", QAccessible::Button);
        // Image1 is a label the address-book tests click, yet it must read as a button like the
        // text labels.
        row(FormId::Form1, "Image1", "Выбрать из адресной книги", QAccessible::Button);
        row(FormId::Form2, "Text1", "Имя", QAccessible::EditableText);
        row(FormId::Form2, "Text2", "Фамилия", QAccessible::EditableText);
        row(FormId::Form2, "Text5", "Сотовый телефон", QAccessible::EditableText);
        // The same object names, such as Label6 and txtMessage, recur in different windows; the
        // window column tells them apart.
        row(FormId::Form2, "Label6", "внести изменения", QAccessible::Button);
        row(FormId::Form2, "Label7", "закрыть форму", QAccessible::Button);
        row(FormId::Form3, "MSGrid", "Ваша адресная книга", QAccessible::Table);
        row(FormId::Form3, "Label10", "добавить", QAccessible::Button);
        row(FormId::Form3, "Label6", "удалить", QAccessible::Button);
        row(FormId::Form3, "Label8", "сохранить", QAccessible::Button);
        row(FormId::Form3, "Label9", "выбрать абонента", QAccessible::Button);
        row(FormId::Form4, "Text3", "Сотовый телефон", QAccessible::EditableText);
        row(FormId::Form4, "Text4", "E-mail адрес", QAccessible::EditableText);
        row(FormId::Form4, "Label5", "добавить абонента", QAccessible::Button);
        row(FormId::GroupSend, "findField", "Найти среди абонентов", QAccessible::EditableText);
        row(FormId::GroupSend, "grid", "Получатели рассылки", QAccessible::Table);
        row(FormId::GroupSend, "allButton", "всех", QAccessible::Button);
        row(FormId::GroupSend, "txtMessage", "Текст сообщения", QAccessible::EditableText);
        row(FormId::GroupSend, "txtName", "Ваше имя", QAccessible::EditableText);
        row(FormId::GroupSend, "sendButton", "отправить", QAccessible::Button);
        row(FormId::GroupSend, "stopButton", "остановить", QAccessible::Button);
        // The progress bar is expected to report the progress bar role, named like the other
        // controls.
        row(FormId::GroupSend, "progress", "Ход рассылки", QAccessible::ProgressBar);
    }
    void namesAndRoles()
    {
        QFETCH(FormId, window);
        QFETCH(QString, control);
        QFETCH(QString, name);
        QFETCH(QAccessible::Role, role);
        // Shows the window the row names, then finds its control by object name among that
        // window's children.
        Form* form = t->program->forms().show(window);
        auto* widget = form->findChild<QWidget*>(control);
        QVERIFY(widget);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        // Both checks come before use, so a missing widget or interface fails the row instead of
        // crashing.
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Name), name);
        QCOMPARE(accessible->role(), role);
    }

    // A label button follows its caption, and a screen reader can press it.
    void labelButtonIsPressedThroughItsInterface()
    {
        Form* profile = t->program->forms().show(FormId::Form2);
        auto* save = profile->findChild<QLabel*>("Label6");
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(save);
        // Presses through the accessibility action rather than the mouse, as a screen reader does.
        accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // The press changes the caption, the accessible name follows it, and the label then
        // reports itself disabled.
        QCOMPARE(save->text(), "изменения внесены");
        QCOMPARE(accessible->text(QAccessible::Name), "изменения внесены");
        QVERIFY(accessible->state().disabled);
    }

    // The grid's columns are named by the headings above them, though it shows no header row.
    void gridColumnsAreNamedByTheirHeadings()
    {
        Form* book = t->program->forms().show(FormId::Form3);
        auto* grid = book->findChild<QTableView*>("MSGrid");
        // With the header row hidden, the column names must come from somewhere else; they must
        // equal the headings in Label1 to Label5.
        QVERIFY(grid->horizontalHeader()->isHidden());
        QAccessibleTableInterface* table =
            QAccessible::queryAccessibleInterface(grid)->tableInterface();
        QStringList names;
        // The table interface is expected to describe five columns, the number column first.
        for (int c = 0; c < table->columnCount(); ++c)
            names.append(table->columnDescription(c));
        QCOMPARE(names, QStringList({"№", "Имя", "Фамилия", "Сотовый телефон", "E-mail адрес"}));
        QStringList headings;
        // Labels 1 to 5 are the headings over the five columns, in order.
        for (int c = 1; c <= 5; ++c)
            headings.append(book->findChild<QLabel*>(QStringLiteral("Label%1").arg(c))->text());
        QCOMPARE(headings, names);
    }

    // A subscriber's check box is read as one, ticked or not.
    void groupSendTicksAreRead()
    {
        Form* group = t->program->forms().show(FormId::GroupSend);
        auto* grid = group->findChild<QTableView*>("grid");
        QAccessibleTableInterface* table =
            QAccessible::queryAccessibleInterface(grid)->tableInterface();
        // Cell (0, 0) is the only subscriber's check box, which starts unticked.
        QAccessibleInterface* cell = table->cellAt(0, 0);
        QVERIFY(cell->state().checkable);
        QVERIFY(!cell->state().checked);
        grid->setFocus();
        // Space on the focused grid ticks the box, and the cell fetched afresh must show it as
        // checked.
        QTest::keyClick(grid, Qt::Key_Space);
        QVERIFY(table->cellAt(0, 0)->state().checked);
        // The fifth column, index 4, must be described by its heading too.
        QCOMPARE(table->columnDescription(4), "Состояние");
    }

    // Qt's own texts are Russian like the program's, whatever the desktop's locale: a field's
    // context menu.
    void qtTextsAreRussian()
    {
        // The caller owns the menu that createStandardContextMenu returns, so the unique_ptr
        // destroys it.
        std::unique_ptr<QMenu> menu(t->find<QLineEdit>("txtPhone")->createStandardContextMenu());
        QStringList captions;
        for (const QAction* action : menu->actions()) {
            if (!action->isSeparator())
                captions.append(action->text().section(u'\t', 0, 0));
        }
        // Seven captions, with ampersands marking mnemonics; the separators are skipped above.
        QCOMPARE(captions, QStringList({"&Отменить действие", "&Повторить действие", "&Вырезать",
                                        "&Копировать", "В&ставить", "Удалить", "Выделить всё"}));
    }
};

QTEST_MAIN(AccessibilityTest)
#include "tst_accessibility.moc"
