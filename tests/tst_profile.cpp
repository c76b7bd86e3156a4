#include "tests/support/FileSizeLimit.h"
#include "tests/support/TestProgram.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using windowkit::Form;
using windowkit::FormId;

namespace {
const QByteArray profile("First\r\nLast\r\nMiddle\r\nmail@example.org\r\n+7 333\r\n");
}

class ProfileTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestProgram> t;

    Form* form2() const { return t->program->forms().loaded(FormId::Form2); }
    QLineEdit* text(int n) const
    {
        return form2()->findChild<QLineEdit*>(QStringLiteral("Text%1").arg(n));
    }
    QLabel* label(const char* name) const { return form2()->findChild<QLabel*>(name); }
    QStringList fields() const
    {
        return {text(1)->text(), text(2)->text(), text(3)->text(), text(4)->text(),
                text(5)->text()};
    }
    // Ctrl+P in the main window.
    [[nodiscard]] bool open()
    {
        return t->pressCtrl(Qt::Key_P) && form2();
    }
    void click(const char* name) { QTest::mouseClick(label(name), Qt::LeftButton); }
    // The save label, once saved: disabled to the eye (its caption in the disabled colour,
    // whether the window is active or not) and to a screen reader.
    bool saveLabelDone() const
    {
        QLabel* save = label("Label6");
        const QPalette& p = save->palette();
        const QColor disabled = p.color(QPalette::Disabled, QPalette::WindowText);
        return QAccessible::queryAccessibleInterface(save)->state().disabled
               && p.color(QPalette::Active, QPalette::WindowText) == disabled
               && p.color(QPalette::Inactive, QPalette::WindowText) == disabled;
    }

private slots:
    void init()
    {
        t = std::make_unique<TestProgram>();
        t->writeFile("profile.kvd", profile);
        QVERIFY(t->start());
    }
    void cleanup() { t.reset(); }

    // Each field stands for the line of its number, though the last name is shown on top.
    void fieldsFollowLineNumbers()
    {
        QVERIFY(open());
        QCOMPARE(fields(),
                 QStringList({"First", "Last", "Middle", "mail@example.org", "+7 333"}));
        QVERIFY(text(2)->y() < text(1)->y());
        QVERIFY(text(1)->y() < text(3)->y());
        QCOMPARE(form2()->focusWidget(), text(2));
        QCOMPARE(form2()->windowTitle(), "Профайл пользователя Quorvel");
    }

    // The profile removed while its window is open: the save writes it anew, edits and all.
    void removedProfileIsWrittenAnew()
    {
        QVERIFY(open());
        QVERIFY(QFile::remove(t->path("profile.kvd")));
        text(1)->clear();
        typeText(text(1), "Новое");
        click("Label6");
        QVERIFY(t->answerer.boxes.isEmpty());
        QCOMPARE(t->readFile("profile.kvd"),
                 QByteArray("\xCD\xEE\xE2\xEE\xE5\r\nLast\r\nMiddle\r\nmail@example.org\r\n"
                            "+7 333\r\n"));
        QCOMPARE(label("Label6")->text(), "изменения внесены");
    }

    void saveWritesFiveLinesAndDisablesTheLabel()
    {
        QVERIFY(open());
        text(1)->clear();
        typeText(text(1), " Новое имя ");
        text(3)->clear();
        click("Label6");
        QCOMPARE(t->readFile("profile.kvd"),
                 QByteArray(" \xCD\xEE\xE2\xEE\xE5 \xE8\xEC\xFF \r\nLast\r\n\r\n"
                            "mail@example.org\r\n+7 333\r\n"));
        QCOMPARE(label("Label6")->text(), "изменения внесены");
        QVERIFY(saveLabelDone());
        QCOMPARE(t->find<QLineEdit>("txtName")->text(), "First");

        // The saved label takes no click: edits after a save are not written.
        typeText(text(2), "!");
        click("Label6");
        QVERIFY(!t->readFile("profile.kvd").contains("Last!"));
    }

    void reopeningRereadsAndEnablesAgain()
    {
        QVERIFY(open());
        click("Label6");
        QVERIFY(saveLabelDone());
        click("Label7");
        QVERIFY(!form2());
        t->writeFile("profile.kvd", "A\r\nB\r\nC\r\nD\r\nE\r\n");
        QVERIFY(open());
        QCOMPARE(fields(), QStringList({"A", "B", "C", "D", "E"}));
        QCOMPARE(label("Label6")->text(), "внести изменения");
        QVERIFY(!saveLabelDone());
    }

    void showingAgainKeepsUnsavedEdits()
    {
        QVERIFY(open());
        Form* first = form2();
        typeText(text(1), "+");
        click("Label6");
        typeText(text(2), " unsaved");
        t->writeFile("profile.kvd", "changed\r\n\r\n\r\n\r\n\r\n");
        QVERIFY(open());
        QCOMPARE(form2(), first);
        QCOMPARE(text(2)->text(), "Last unsaved");
        QVERIFY(saveLabelDone());
    }

    // A line no field can edit at typing speed is left out of the fields, saying so, and kept
    // byte for byte when the other lines are saved; one a key shorter is shown whole.
    void longLines_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("shown");
        QTest::newRow("editable") << 32'767 << true;
        QTest::newRow("one more") << 32'768 << false;
        QTest::newRow("10 MB") << 10'000'000 << false;
    }
    void longLines()
    {
        QFETCH(int, length);
        QFETCH(bool, shown);
        const QByteArray longLine(length, '\xE0');   // "а"
        const QByteArray tail = "\r\n\r\n\r\n\r\n";
        t = std::make_unique<TestProgram>();
        t->writeFile("profile.kvd", longLine + "\r\nLast" + tail);
        QVERIFY(t->start());
        auto* txtName = t->find<QLineEdit>("txtName");
        QCOMPARE(txtName->text().size(), shown ? length : 0);
        QCOMPARE(txtName->placeholderText(), shown ? "" : "имя в профайле слишком длинное");
        QVERIFY(open());
        QCOMPARE(text(1)->text().size(), shown ? length : 0);
        QCOMPARE(text(1)->isReadOnly(), !shown);
        if (!shown) {
            QCOMPARE(text(1)->placeholderText(), "слишком длинная строка");
            QCOMPARE(text(1)->toolTip(),
                     QStringLiteral("Эта строка профайла слишком длинная для редактирования "
                                    "(%L1 символов): она не показана и сохраняется без "
                                    "изменений.").arg(length));
            QCOMPARE(text(1)->accessibleDescription(), text(1)->toolTip());
        }
        typeText(text(2), "!");
        click("Label6");
        QCOMPARE(label("Label6")->text(), "изменения внесены");
        QCOMPARE(t->readFile("profile.kvd"), longLine + "\r\nLast!" + tail);
    }

    // A profile that is there but could not be read is never saved over.
    void unreadProfileIsNotSavedOver()
    {
        QFile::remove(t->path("profile.kvd"));
        QVERIFY(QDir(t->dir.path()).mkdir("profile.kvd"));
        QVERIFY(open());
        QCOMPARE(t->answerer.boxes.size(), 1);   // reported as it opened
        typeText(text(1), "Новое");
        click("Label6");
        QCOMPARE(t->answerer.boxes.size(), 2);
        const ModalAnswerer::Box refusal = t->answerer.boxes.at(1);
        QCOMPARE(refusal.icon, QMessageBox::Critical);
        QCOMPARE(refusal.title, "Ошибка профайла");
        QVERIFY(refusal.text.startsWith("Профайл не сохранен: файл профайла не удалось прочитать"));
        QVERIFY(refusal.text.contains("папка"));
        QVERIFY(QFileInfo(t->path("profile.kvd")).isDir());
        QCOMPARE(label("Label6")->text(), "внести изменения");
    }

    void closingWithoutSavingLeavesTheFile()
    {
        QVERIFY(open());
        typeText(text(1), "zzz");
        form2()->close();   // the close box
        QVERIFY(!form2());
        QCOMPARE(t->readFile("profile.kvd"), profile);
    }

    void deletedFileIsAnnouncedAndCreated()
    {
        QFile::remove(t->path("profile.kvd"));
        QVERIFY(open());
        QCOMPARE(t->answerer.boxes.size(), 1);
        QCOMPARE(t->answerer.boxes.first().title, "Первая загрузка Quorvel");
        QCOMPARE(fields(), QStringList({"", "", "", "", ""}));
        QCOMPARE(t->readFile("profile.kvd"), QByteArray("\r\n\r\n\r\n\r\n\r\n"));
    }

    // A save that cannot be written keeps the old file, the fields and the label as they were.
    void failedSave_data()
    {
        QTest::addColumn<bool>("diskFull");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("otherProgramWrote");   // since the window read the file
        QTest::addColumn<QString>("reason");
        QTest::newRow("disk full") << true << "long enough to pass the limit" << QByteArray()
                                   << "рабочая директория недоступна для записи или диск заполнен.";
        QTest::newRow("not windows-1251") << false << "✓" << QByteArray() << "Windows-1251.";
        QTest::newRow("changed by another program")
            << false << "x" << QByteArray("A\r\nB\r\nC\r\nD\r\nE\r\n")
            << "файл был изменен другой программой. Чтобы увидеть его, закройте окно профайла "
               "и откройте его снова.";
    }
    void failedSave()
    {
        QFETCH(bool, diskFull);
        QFETCH(QString, typed);
        QFETCH(QByteArray, otherProgramWrote);
        QFETCH(QString, reason);
        QVERIFY(open());
        typeText(text(4), typed);
        if (!otherProgramWrote.isEmpty())
            t->writeFile("profile.kvd", otherProgramWrote);
        {
            std::optional<FileSizeLimit> full;
            if (diskFull)
                full.emplace(8);
            click("Label6");
        }
        QCOMPARE(t->answerer.boxes.size(), 1);
        QCOMPARE(t->answerer.boxes.first().icon, QMessageBox::Critical);
        QCOMPARE(t->answerer.boxes.first().title, "Ошибка профайла");
        QVERIFY2(t->answerer.boxes.first().text.endsWith(reason),
                 qPrintable(t->answerer.boxes.first().text));
        QCOMPARE(t->readFile("profile.kvd"), otherProgramWrote.isEmpty() ? profile
                                                                          : otherProgramWrote);
        QCOMPARE(label("Label6")->text(), "внести изменения");
        QVERIFY(!saveLabelDone());
        QCOMPARE(text(4)->text(), "mail@example.org" + typed);
    }

    // A key held on the save label is one press, however Qt marks its repeats: on an X server
    // each repeat is a release and a press at one time, often left unmarked (here always). A
    // refused save shows its box at each press: one box, and a second one for a press after
    // the key was let go (a release with no press at its time), however soon.
    void heldKeyIsOnePress_data()
    {
        QTest::addColumn<int>("presses");
        QTest::newRow("held") << 1;
        QTest::newRow("held, let go, pressed again") << 2;
    }
    void heldKeyIsOnePress()
    {
        QFETCH(int, presses);
        QVERIFY(open());
        typeText(text(4), "✓");   // not in Windows-1251: every save is refused
        QLabel* save = label("Label6");
        const auto send = [save](QEvent::Type type, ulong at) {
            QKeyEvent key(type, Qt::Key_Return, {}, "\r");
            key.setTimestamp(at);
            QApplication::sendEvent(save, &key);
        };
        for (int i = 0; i < presses; ++i) {
            // Held for 3 s: repeated after 660 ms, then 25 times a second.
            const ulong at = 1'000'000 + ulong(i) * 3100;
            send(QEvent::KeyPress, at);
            for (ulong repeat = at + 660; repeat <= at + 3000; repeat += 40) {
                send(QEvent::KeyRelease, repeat);
                send(QEvent::KeyPress, repeat);
            }
            send(QEvent::KeyRelease, at + 3010);
        }
        QCOMPARE(t->answerer.boxes.size(), presses);
    }
};

QTEST_MAIN(ProfileTest)
#include "tst_profile.moc"
