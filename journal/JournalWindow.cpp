/*
 * Shows the sent-messages journal in a grid and keeps it current while the window is open. load
 * reads the whole file behind a progress indicator, hands the bytes to JournalModel, then watches
 * the file's folder and the file itself. Each change notice starts a short single-shot timer, and
 * follow then reads only the bytes after those the model has taken, or reloads everything when the
 * file is another one. The period and outcome boxes refilter the model. The buttons resend the
 * current row's entry, export the shown rows as CSV, or remove old records on a worker thread and
 * then reload.
 */
#include "journal/JournalWindow.h"

#include "journal/JournalModel.h"
#include "sending/JournalFinder.h"
#include "windowkit/Announce.h"
#include "windowkit/Controls.h"
#include "windowkit/FileMessages.h"
#include "windowkit/Icons.h"
#include "windowkit/LabelButton.h"
#include "windowkit/Units.h"
#include "windowkit/WindowServices.h"
#include "windowkit/WorkProgress.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace Controls = windowkit::Controls;
namespace Icons = windowkit::Icons;
namespace Units = windowkit::Units;
using sending::JournalEntries;
using sending::JournalRead;
using textfiles::FileStatus;
using windowkit::Form;
using windowkit::LabelButton;
using windowkit::MessageKind;
using windowkit::ShowMessage;
using windowkit::WorkProgress;
using windowkit::announce;
using windowkit::failureMessage;

namespace {

constexpr int clientWidth = 10500;
constexpr int clientHeight = 7140;
// One width per JournalModel column, in the order Time, Phone, Name, Result, Message; Units::px
// converts them, as it does the window's other coordinates.
constexpr int columnWidths[JournalModel::columns] = {1950, 1650, 1950, 1500, 2700};
// Used both as the window title and as the caption of every message box this window shows.
const QString title = QStringLiteral("Журнал отправленных");
// How often the window follows the file while messages are added to it.
constexpr std::chrono::milliseconds followEvery{100};

// Builds a combo box with no label of its own, so `caption` becomes its accessible name for screen
// readers.
QComboBox* choice(QWidget* parent, const QString& name, const QString& caption, const QRect& place,
                  const QStringList& items)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setFont(Controls::standardFont());
    box->setGeometry(Units::px(place));
    box->addItems(items);
    box->setAccessibleName(caption);
    return box;
}

} // namespace

JournalWindow::JournalWindow(sending::Journal& journal, std::chrono::milliseconds progressAfter)
    : Form(QStringLiteral("Journal"), title, Icons::linedSheet(), secondaryWindow)
    , journal(journal)
    , progressAfter(progressAfter)
    , choosePath([](QWidget* parent, const QString& suggested) {
        // The default chooser; a test can replace it through setPathChooser so saveCsv needs no
        // dialog.
        return QFileDialog::getSaveFileName(parent, QStringLiteral("Сохранить журнал как CSV"),
                                            suggested,
                                            QStringLiteral("Таблица CSV (*.csv)"));
    })
{
    setFixedSize(Units::px(clientWidth), Units::px(clientHeight));
    const QFont bold = Units::boldFont();

    QWidget* frame = Controls::frame(this, QStringLiteral("Frame1"),
                                     QStringLiteral("Отправленные сообщения"),
                                     QRect(0, 60, 10440, 6600));
    Controls::label(frame, QStringLiteral("findCaption"), QStringLiteral("Найти:"), 120, 300,
                    0x00C00000, bold);
    findField = Controls::field(frame, QStringLiteral("findField"), QRect(960, 240, 3600, 315));
    findField->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    findField->setAccessibleName(QStringLiteral("Найти в журнале"));
    findField->setToolTip(QStringLiteral("Ctrl+F; телефон, имя или текст сообщения. Enter, F3 — "
                                         "следующее; Shift+F3 — предыдущее; Esc — к списку"));
    findStatus = Controls::label(frame, QStringLiteral("findStatus"), QString(), 4680, 300,
                                 0x000000FF, bold);

    Controls::label(frame, QStringLiteral("periodCaption"), QStringLiteral("Период:"), 120, 720,
                    0x00C00000, bold);
    // The items are listed in the order of JournalModel::Period, because filter turns the box's
    // index straight into that enum.
    periodBox = choice(frame, QStringLiteral("periodBox"), QStringLiteral("Период"),
                       QRect(960, 660, 1800, 315),
                       {QStringLiteral("сегодня"), QStringLiteral("7 дней"),
                        QStringLiteral("30 дней"), QStringLiteral("все")});
    periodBox->setCurrentIndex(int(JournalModel::Period::All));
    Controls::label(frame, QStringLiteral("outcomeCaption"), QStringLiteral("Итог:"), 3000, 720,
                    0x00C00000, bold);
    // The items follow the order of JournalModel::Shown (All, Sent, NotSent, Unknown), and filter
    // casts the index to that enum.
    outcomeBox = choice(frame, QStringLiteral("outcomeBox"), QStringLiteral("Итог"),
                        QRect(3660, 660, 2100, 315),
                        {QStringLiteral("все"), QStringLiteral("отправлено"),
                         QStringLiteral("не отправлено"), QStringLiteral("неизвестно")});
    countLabel = Controls::label(frame, QStringLiteral("countLabel"), QString(), 6000, 720,
                                 0x00800000, bold);

    model = new JournalModel(this);
    grid = Controls::grid(frame, QStringLiteral("grid"), QStringLiteral("Отправленные сообщения"),
                          QRect(60, 1080, 10320, 5400), model);
    grid->horizontalHeader()->setHighlightSections(false);
    grid->horizontalHeader()->setStretchLastSection(true);
    // Only the last column stretches, so the widths given here hold for the first four.
    for (int c = 0; c < JournalModel::columns; ++c)
        grid->setColumnWidth(c, Units::px(columnWidths[c]));
    grid->setWordWrap(false);
    windowkit::announceRowOnFocus(grid);

    // Each button's keys work anywhere in the window.
    const struct {
        const char* name;
        const char16_t* caption;
        QRect place;
        quint32 background;
        void (JournalWindow::*handler)();
        QList<QKeySequence> keys;
    } buttons[] = {
        {"resendButton", u"отправить снова", {60, 6780, 2175, 255}, 0x00800000,
         &JournalWindow::resend, {}},
        {"csvButton", u"сохранить как CSV", {2340, 6780, 2175, 255}, 0x00404040,
         &JournalWindow::saveCsv, {QKeySequence(Qt::CTRL | Qt::Key_S)}},
        {"cleanButton", u"очистить старше…", {4620, 6780, 2175, 255}, 0x00404040,
         &JournalWindow::cleanUp, {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Delete)}},
    };
    // The tab order starts with these four, and the buttons are appended as they are made; the
    // close button goes last.
    QList<QWidget*> order{findField, grid, periodBox, outcomeBox};
    for (const auto& b : buttons) {
        auto* button = new LabelButton(this, QString::fromLatin1(b.name),
                                       QString::fromUtf16(b.caption), b.place, b.background);
        connect(button, &LabelButton::clicked, this, b.handler);
        if (!b.keys.isEmpty())
            button->addKeys(b.keys);
        order.append(button);
    }
    // Enter on a row sends it again too; the tool tip shows Ctrl+R, added last.
    auto* resendButton = findChild<LabelButton*>(QStringLiteral("resendButton"));
    resendButton->addKeys({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}, grid);
    resendButton->addKeys({QKeySequence(Qt::CTRL | Qt::Key_R)});
    auto* closeButton = new LabelButton(this, QStringLiteral("closeButton"),
                                        QStringLiteral("закрыть форму"),
                                        QRect(8265, 6780, 2175, 255));
    closeButton->addKeys({QKeySequence(Qt::Key_Escape)});
    connect(closeButton, &LabelButton::clicked, this, &Form::unload);
    order.append(closeButton);
    // Each widget is chained to the next, so Tab runs through the list in order.
    for (qsizetype i = 0; i + 1 < order.size(); ++i)
        setTabOrder(order.at(i), order.at(i + 1));

    // The finder is built from the model's entries and rows as they are when the factory is
    // called, which is why load and follow reset the search after the rows change.
    search.emplace(findField, findStatus, grid, [this] {
        return std::make_unique<sending::JournalFinder>(model->entries(), model->rows());
    });
    search->takeKeys(this);
    connect(periodBox, &QComboBox::currentIndexChanged, this, &JournalWindow::filter);
    connect(outcomeBox, &QComboBox::currentIndexChanged, this, &JournalWindow::filter);

    // Messages added while the window is open show as they are recorded, a few times a
    // second at most.
    watcher = new QFileSystemWatcher(this);
    following = new QTimer(this);
    following->setSingleShot(true);
    following->setInterval(followEvery);
    connect(following, &QTimer::timeout, this, &JournalWindow::follow);
    // Any number of notices within one interval lead to a single follow, run 100 ms after the
    // first notice; a notice that arrives while the timer runs does not restart it.
    const auto changed = [this] {
        if (!following->isActive())
            following->start();
    };
    connect(watcher, &QFileSystemWatcher::fileChanged, this, changed);
    connect(watcher, &QFileSystemWatcher::directoryChanged, this, changed);

    load();
    grid->setFocus();
}

JournalWindow::~JournalWindow()
{
    windowkit::returnFreedMemory();
}

void JournalWindow::load()
{
    WorkProgress progress(windowTitle(), QStringLiteral("Чтение журнала..."), progressAfter);
    // Reading the file, then going over its lines: each half of the way.
    JournalRead read = journal.read([&progress](qint64 done, qint64 total) {
        // The read fills the first half of the bar. With a 1000-byte file, 500 bytes read shows
        // 500 of 2000, or 25%.
        progress.step(done, 2 * total);
    });
    windowkit::reportInterruptedSave(read.recovery, QStringLiteral("журнала отправленных"),
                                     journal.path());
    // A missing file is not an error and simply gives an empty journal. After any other failure
    // the load still goes on, using whatever bytes the read returned.
    if (read.status != FileStatus::Ok && read.status != FileStatus::Missing) {
        ShowMessage(failureMessage(QStringLiteral("Журнал отправленных не удается прочитать; он "
                                                  "оставлен без изменений."),
                                   read.status),
                    title, MessageKind::Critical);
    }
    JournalEntries entries;
    entries.append(std::move(read.bytes), [&progress](qint64 done, qint64 total) {
        // Parsing fills the second half of the bar. With 500 of 1000 bytes parsed it shows 1500 of
        // 2000, or 75%.
        progress.step(total + done, 2 * total);
    });
    // follow passes this id to readAfter, which reports Changed when the file at the path is no
    // longer the one that was read.
    fileId = read.fileId;
    // The numbers of the messages being sent now go to the model, which leaves them out of every
    // outcome except All.
    model->load(std::move(entries), journal.underWay());
    search->reset();
    watch();
    // Row 0 is the newest message. In an empty model this index is invalid, so the grid has no
    // current row.
    grid->setCurrentIndex(model->index(0, 0));
    showCount();
}

// Runs after every load and append, because a file that was replaced or deleted drops out of the
// watcher, and its path must be added again.
void JournalWindow::watch()
{
    // The folder tells when the file appears or another takes its place; the file, when it
    // grows.
    const QString folder = QFileInfo(journal.path()).absolutePath();
    if (!watcher->directories().contains(folder))
        watcher->addPath(folder);
    // The old file entry is removed first, so the path is watched afresh only if a file exists
    // there now.
    if (!watcher->files().isEmpty())
        watcher->removePaths(watcher->files());
    if (QFileInfo::exists(journal.path()))
        watcher->addPath(journal.path());
}

void JournalWindow::follow()
{
    // Reads from the byte offset the model has already taken, so only appended lines come back.
    const JournalRead read = journal.readAfter(model->entries().taken(), fileId);
    if (read.status == FileStatus::Changed) {
        load();
        return;
    }
    // A failed read or one that brings nothing new changes nothing here; the next change notice
    // tries again.
    if (read.status != FileStatus::Ok || read.bytes.isEmpty())
        return;
    model->append(read.bytes, journal.underWay());
    search->reset();
    watch();
    showCount();
}

void JournalWindow::filter()
{
    // Remembers the message index (not the row) of the current row, or -1 when there is none.
    const int before = grid->currentIndex().isValid()
                           ? model->rows().at(grid->currentIndex().row())
                           : -1;
    model->setFilter(JournalModel::Period(periodBox->currentIndex()),
                     JournalModel::Shown(outcomeBox->currentIndex()));
    // The message the grid stood on stays current while it is shown.
    const qsizetype row = model->rows().indexOf(before);
    // If the message is no longer shown, indexOf gives -1 and the grid moves to the first row. For
    // example, with rows [50, 42, 7] and message 42 current, row 1 stays current.
    grid->setCurrentIndex(model->index(int(qMax<qsizetype>(row, 0)), 0));
    showCount();
    // The new count is also spoken, since the grid's content changed without the focus moving.
    announce(this, countLabel->text());
}

void JournalWindow::showCount()
{
    // The number of rows that pass the filter, out of every entry in the journal.
    countLabel->setText(QStringLiteral("Показано: %1 из %2")
                            .arg(model->rows().size())
                            .arg(model->entries().size()));
    countLabel->adjustSize();
}

void JournalWindow::resend()
{
    const QModelIndex current = grid->currentIndex();
    // With no current row, as in an empty or fully filtered grid, there is nothing to resend.
    if (!current.isValid())
        return;
    emit resendRequested(model->entry(current.row()));
}

void JournalWindow::saveCsv()
{
    // Suggests a file in the home folder named after today's date, for example one ending in
    // 2024-03-05.csv.
    const QString suggested = QDir(QDir::homePath())
                                  .filePath(QStringLiteral("журнал-%1.csv")
                                                .arg(QDate::currentDate().toString(
                                                    QStringLiteral("yyyy-MM-dd"))));
    const QString path = choosePath(this, suggested);
    // An empty path means the user cancelled, so nothing is written and no message is shown.
    if (path.isEmpty())
        return;
    const FileStatus status = textfiles::TextFile::writeBytes(path, model->csv());
    if (status != FileStatus::Ok) {
        ShowMessage(failureMessage(QStringLiteral("Журнал не сохранен в файл %1.")
                                       .arg(QDir::toNativeSeparators(path)),
                                   status),
                    title, MessageKind::Critical);
        return;
    }
    // The count given is the shown rows, which are exactly what csv() wrote.
    ShowMessage(QStringLiteral("Журнал сохранен в файл %1. Записей: %2.")
                    .arg(QDir::toNativeSeparators(path))
                    .arg(model->rows().size()),
                title, MessageKind::Information);
}

// Asks for a cut-off day that defaults to one month ago and can be no later than today. It returns
// nullopt when the dialog is cancelled.
std::optional<QDate> JournalWindow::askDate()
{
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Очистка журнала"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* caption = new QLabel(QStringLiteral("Удалить записи о сообщениях, отправленных раньше "
                                              "этого дня:"),
                               &dialog);
    auto* date = new QDateEdit(QDate::currentDate().addMonths(-1), &dialog);
    date->setObjectName(QStringLiteral("cleanDate"));
    date->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    date->setCalendarPopup(true);
    date->setMaximumDate(QDate::currentDate());
    date->setAccessibleName(caption->text());
    // The buddy lets the label's mnemonic and screen reader point to the date field.
    caption->setBuddy(date);
    auto* answer = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(answer, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(answer, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(caption);
    layout->addWidget(date);
    layout->addWidget(answer);
    date->setFocus();
    const bool accepted = dialog.exec() == QDialog::Accepted;
    // The keyboard comes back here, not to whichever window the window manager picks.
    activateWindow();
    if (!accepted)
        return std::nullopt;
    return date->date();
}

void JournalWindow::cleanUp()
{
    const std::optional<QDate> day = askDate();
    if (!day)
        return;
    // Records are counted from the start of the chosen day in local time, so that whole day is
    // kept.
    const QDateTime before = day->startOfDay();
    const QString shownDay = day->toString(QStringLiteral("dd.MM.yyyy"));
    const qsizetype count = model->countBefore(before);
    // When nothing would be removed, no question is asked and the file is left untouched.
    if (count == 0) {
        ShowMessage(QStringLiteral("В журнале нет записей о сообщениях, отправленных раньше %1.")
                        .arg(shownDay),
                    title, MessageKind::Information);
        return;
    }
    // No is the default button, so pressing Enter alone never removes anything.
    const auto asked = QMessageBox::question(
        this, title,
        QStringLiteral("Удалить из журнала записи о сообщениях, отправленных раньше %1? Записей: "
                       "%2. Вернуть их будет нельзя.")
            .arg(shownDay)
            .arg(count),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    activateWindow();
    if (asked != QMessageBox::Yes)
        return;

    // The file is rewritten on a thread of its own: the windows stay painted meanwhile and the
    // user's input waits for the end.
    FileStatus status = FileStatus::Ok;
    qsizetype removed = 0;
    // status and removed are locals that only the thread writes; they are read after wait.
    QThread* work = QThread::create([&] { status = journal.removeBefore(before, &removed); });
    QEventLoop loop;
    // Exit code 1 marks the thread's own finish. Any other return from exec means the loop was
    // ended some other way.
    connect(work, &QThread::finished, &loop, [&loop] { loop.exit(1); });
    QApplication::setOverrideCursor(Qt::WaitCursor);
    work->start();
    // The nested loop keeps repainting but holds back user input, so nothing in the window can act
    // on the journal while the file is rewritten.
    const bool ending = loop.exec(QEventLoop::ExcludeUserInputEvents) != 1;
    // Waits even after an early end of the loop, so the thread has stopped before it is deleted.
    work->wait();
    delete work;
    QApplication::restoreOverrideCursor();
    // When the loop ended for another reason, the window neither reloads nor reports.
    if (ending)
        return;
    // Reloads whether or not the removal succeeded, so the grid matches the file as it now is.
    load();
    if (status != FileStatus::Ok) {
        ShowMessage(failureMessage(QStringLiteral("Журнал не очищен."), status), title,
                    MessageKind::Critical);
        return;
    }
    ShowMessage(QStringLiteral("Из журнала удалено записей: %1.").arg(removed), title,
                MessageKind::Information);
}
