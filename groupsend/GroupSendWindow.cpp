/*
 * Builds and runs the group-send window: a grid of subscribers backed by GroupModel, a message and
 * signature editor, a progress bar with a status line, and buttons that drive a GroupSender. On
 * opening, it either has the sender read a leftover group file and answers in fileRead, or reads
 * the address book for choosing. send() turns the marked rows into a group when choosing and hands
 * the sender a queue of member indexes. The sender's signals then flow back: memberChanged is
 * batched by a timer into model->setState, waits and endings update the status line, and a run
 * that fails to start restores the marks. The flags reading and closeWhenStopped, and chosenForRun
 * and bookOfRun, carry state between these steps.
 */
#include "groupsend/GroupSendWindow.h"

#include "gateway/RequestBody.h"
#include "gateway/SmsSegments.h"
#include "groupsend/GroupModel.h"
#include "storage/AddressBookFile.h"
#include "storage/BookFinder.h"
#include "windowkit/Controls.h"
#include "windowkit/FileMessages.h"
#include "windowkit/GridFind.h"
#include "windowkit/Icons.h"
#include "windowkit/LabelButton.h"
#include "windowkit/MessageEdit.h"
#include "windowkit/SinglePress.h"
#include "windowkit/Units.h"
#include "windowkit/WindowServices.h"
#include "windowkit/WorkProgress.h"

#include <QAccessible>
#include <QCloseEvent>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QShortcut>
#include <QTableView>
#include <QTimer>

namespace Controls = windowkit::Controls;
namespace Icons = windowkit::Icons;
namespace Units = windowkit::Units;
using storage::Group;
using storage::GroupRead;
using storage::MemberState;
using textfiles::FileStatus;
using windowkit::GridFind;
using windowkit::LabelButton;
using windowkit::MessageEdit;
using windowkit::MessageKind;
using windowkit::ShowMessage;
using windowkit::SinglePress;
using windowkit::failureMessage;

namespace {

constexpr int clientWidth = 8775;
constexpr int clientHeight = 7575;
constexpr int columnWidths[GroupModel::columns] = {700, 1500, 1700, 1800, 2500};
const QString title = QStringLiteral("Рассылка");

QString duration(std::chrono::seconds left)
{
    // Whole seconds are split into hours, minutes and seconds, and leading zero units are dropped:
    // 3725 s gives 1 h 2 min 5 s, 125 s gives 2 min 5 s, and 45 s gives only seconds.
    const auto hours = left.count() / 3600;
    const auto minutes = left.count() / 60 % 60;
    const auto seconds = left.count() % 60;
    if (hours > 0)
        return QStringLiteral("%1 ч %2 мин %3 с").arg(hours).arg(minutes).arg(seconds);
    return minutes > 0 ? QStringLiteral("%1 мин %2 с").arg(minutes).arg(seconds)
                       : QStringLiteral("%1 с").arg(seconds);
}

// Why a group file could not be read, as the program's file messages say it.
QString readFailure(const QString& whatFailed, const GroupRead& read)
{
    // With no content fault, the read status explains the failure. Content faults add their own
    // reason line after whatFailed, joined with CR LF, and Short reuses the text for a short file.
    switch (read.fault) {
    case storage::GroupFault::None:
        return failureMessage(whatFailed, read.status);
    case storage::GroupFault::NotAGroup:
        return whatFailed + QStringLiteral("\r\nПричина: первая строка файла не «Рассылка "
                                           "Quorvel»: начало файла повреждено.");
    case storage::GroupFault::BadCount:
        return whatFailed + QStringLiteral("\r\nПричина: в четвертой строке файла, где стоит "
                                           "число абонентов, не число.");
    case storage::GroupFault::Empty:
        return whatFailed + QStringLiteral("\r\nПричина: рассылка пуста, в ней нет ни одного "
                                           "абонента.");
    case storage::GroupFault::Short:
        return failureMessage(whatFailed, FileStatus::Short);
    }
    // Reached only for a fault outside the enumerators; the message then has no reason.
    return whatFailed;
}

} // namespace

bool GroupSendWindow::groupLeftIn(const QString& appDir)
{
    // Only checks that the group file exists; nothing is read here.
    return storage::groupFileExists(appDir);
}

GroupSendWindow::GroupSendWindow(const GroupSendSettings& settings, const QString& signature)
    : Form(QStringLiteral("GroupSend"), title, Icons::linedSheet(), secondaryWindow)
    , settings(settings)
    , sender(new GroupSender(settings.appDir, settings.gatewayUrl, settings.transferTimeout,
                             settings.trustedCertificates, settings.reason, this))
{
    // Sizes here and below are in the layout units that Units::px turns into pixels, and the
    // window can't be resized.
    setFixedSize(Units::px(clientWidth), Units::px(clientHeight));
    const QFont bold = Units::boldFont();

    QWidget* people = Controls::frame(this, QStringLiteral("Frame1"), QStringLiteral("Получатели"),
                                      QRect(0, 60, 8715, 4095));
    Controls::label(people, QStringLiteral("findCaption"), QStringLiteral("Найти:"), 120, 300,
                    0x00C00000, bold);
    findField = Controls::field(people, QStringLiteral("findField"), QRect(840, 240, 3000, 315));
    findField->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    findField->setAccessibleName(QStringLiteral("Найти среди абонентов"));
    findField->setToolTip(QStringLiteral("Ctrl+F; Enter, F3 — следующий; Shift+F3 — предыдущий; "
                                         "Esc — к списку"));
    // The window filters this field's keys for Esc and Enter; see eventFilter.
    findField->installEventFilter(this);
    findStatus = Controls::label(people, QStringLiteral("findStatus"), QString(), 3960, 300,
                                 0x000000FF, bold);

    model = new GroupModel(this);
    grid = new QTableView(people);
    grid->setObjectName(QStringLiteral("grid"));
    grid->setGeometry(Units::px(QRect(60, 660, 8595, 2835)));
    grid->setFont(Controls::standardFont());
    grid->setModel(model);
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->verticalHeader()->setDefaultSectionSize(Units::px(255));
    grid->horizontalHeader()->setHighlightSections(false);
    // Widths follow the Column order, and the last section then stretches to fill the grid.
    for (int c = 0; c < GroupModel::columns; ++c)
        grid->setColumnWidth(c, Units::px(columnWidths[c]));
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    // Marks change through Space and the check box itself, never through editing a cell.
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setTabKeyNavigation(false);
    grid->setAccessibleName(QStringLiteral("Получатели рассылки"));
    grid->setAccessibleDescription(QStringLiteral("Пробел отмечает абонента или снимает отметку"));
    // Space on the grid is handled in eventFilter.
    grid->installEventFilter(this);

    allButton = new LabelButton(people, QStringLiteral("allButton"), QStringLiteral("всех"),
                                QRect(60, 3660, 1275, 255));
    allButton->addKeys({QKeySequence(Qt::CTRL | Qt::Key_A)});
    // setAllChosen(true) marks only rows that may be chosen, so sent members stay unmarked.
    connect(allButton, &LabelButton::clicked, this, [this] { model->setAllChosen(true); });
    noneButton = new LabelButton(people, QStringLiteral("noneButton"), QStringLiteral("никого"),
                                 QRect(1380, 3660, 1275, 255));
    noneButton->addKeys({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A)});
    connect(noneButton, &LabelButton::clicked, this, [this] { model->setAllChosen(false); });
    chosenLabel = Controls::label(people, QStringLiteral("chosenLabel"), QString(), 2820, 3690,
                                  0x00800000, bold);
    connect(model, &GroupModel::chosenChanged, this, &GroupSendWindow::updateChosen);

    QWidget* text = Controls::frame(this, QStringLiteral("Frame2"),
                                    QStringLiteral("Текст сообщения"), QRect(0, 4215, 8715, 2055));
    counterCaption = Controls::label(text, QStringLiteral("Label7"),
                                     QStringLiteral("Осталось символов:"), 6660, 240, 0x00C00000);
    // The counter starts at the limit; updateCounter at the end of the constructor sets it
    // properly.
    counter = Controls::label(text, QStringLiteral("lbCount"), QString::number(MessageEdit::messageLimit),
                              8280, 240, 0x00000000);
    counter->setGeometry(Units::px(QRect(8280, 240, 300, 195)));
    counter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    messageField = new MessageEdit(MessageEdit::messageLimit, text);
    messageField->setObjectName(QStringLiteral("txtMessage"));
    messageField->setAccessibleName(QStringLiteral("Текст сообщения"));
    messageField->setGeometry(Units::px(QRect(120, 480, 8475, 1035)));
    messageField->setFont(Units::sansSerif(9.75));
    Controls::label(text, QStringLiteral("Label3"), QStringLiteral("Ваше имя"), 120, 1680,
                    0x00800000);
    signatureField = Controls::field(text, QStringLiteral("txtName"), QRect(1200, 1620, 3600, 315));
    signatureField->setAccessibleName(QStringLiteral("Ваше имя"));
    Controls::showEditable(signatureField, signature, QString(), QString());
    // Both fields feed the counter, because the tooltip's segment count is worked out on the text
    // with the signature added.
    connect(messageField, &QPlainTextEdit::textChanged, this, &GroupSendWindow::updateCounter);
    connect(signatureField, &QLineEdit::textChanged, this, &GroupSendWindow::updateCounter);

    progress = new QProgressBar(this);
    progress->setObjectName(QStringLiteral("progress"));
    progress->setGeometry(Units::px(QRect(60, 6360, 8655, 285)));
    progress->setFormat(QStringLiteral("%v из %m"));
    progress->setAccessibleName(QStringLiteral("Ход рассылки"));
    // A range of 0 to 1 at value 0 keeps the bar empty until a group gives it a real range.
    progress->setRange(0, 1);
    progress->setValue(0);
    progressText = Controls::label(this, QStringLiteral("progressText"), QString(), 60, 6720,
                                   0x00800000, bold);
    progressText->setWordWrap(true);
    progressText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    progressText->setFixedSize(Units::px(8655), Units::px(420));

    const struct {
        const char* name;
        const char16_t* caption;
        QRect place;
        quint32 background;
        QList<QKeySequence> keys;
        LabelButton** button;
    } buttons[] = {
        {"sendButton", u"отправить", {60, 7200, 1875, 255}, 0x00800000,
         {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)},
         &sendButton},
        {"stopButton", u"остановить", {2040, 7200, 1875, 255}, 0x00404040,
         {QKeySequence(Qt::CTRL | Qt::Key_T)}, &stopButton},
        {"newButton", u"новая рассылка", {4020, 7200, 1875, 255}, 0x00404040,
         {QKeySequence(Qt::CTRL | Qt::Key_N)}, &newButton},
    };
    // Each entry writes its new button through the pointer into the member, so sendButton,
    // stopButton and newButton exist before they are connected below.
    for (const auto& b : buttons) {
        *b.button = new LabelButton(this, QString::fromLatin1(b.name),
                                    QString::fromUtf16(b.caption), b.place, b.background);
        (*b.button)->addKeys(b.keys);
    }
    // A double click starts no second run once a short first one is over.
    new SinglePress(sendButton);
    auto* closeButton = new LabelButton(this, QStringLiteral("closeButton"),
                                        QStringLiteral("закрыть форму"),
                                        QRect(6840, 7200, 1875, 255));
    // Esc closes the form, except in the find field, where eventFilter takes it first.
    closeButton->addKeys({QKeySequence(Qt::Key_Escape)});
    connect(sendButton, &LabelButton::clicked, this, &GroupSendWindow::send);
    connect(stopButton, &LabelButton::clicked, sender, &GroupSender::stop);
    connect(newButton, &LabelButton::clicked, this, &GroupSendWindow::startNew);
    connect(closeButton, &LabelButton::clicked, this, &Form::unload);

    auto* findKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this);
    connect(findKey, &QShortcut::activated, this, [this] {
        findField->setFocus();
        findField->selectAll();
    });
    auto* nextKey = new QShortcut(QKeySequence(Qt::Key_F3), this);
    connect(nextKey, &QShortcut::activated, this,
            [this] { search->findAgain(GridFind::Direction::Down); });
    auto* previousKey = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), this);
    connect(previousKey, &QShortcut::activated, this,
            [this] { search->findAgain(GridFind::Direction::Up); });
    // The factory gives a BookFinder over the model's lines at the time it is called, so it
    // follows whether the book or a group is shown.
    search = std::make_unique<GridFind>(findField, findStatus, grid, [this] {
        return std::make_unique<storage::BookFinder>(model->lines());
    });
    // Typing searches from the first row down; only user edits fire textEdited, not setText.
    connect(findField, &QLineEdit::textEdited, this,
            [this] { search->find(0, GridFind::Direction::Down); });

    // A gateway that answers at once changes a member every millisecond or two: the window
    // shows the changes ten times a second, not once for each.
    showing = new QTimer(this);
    // Single-shot and started only when idle, so every change arriving within 100 ms is shown in
    // one pass.
    showing->setSingleShot(true);
    showing->setInterval(100);
    connect(showing, &QTimer::timeout, this, &GroupSendWindow::showChanges);
    connect(sender, &GroupSender::memberChanged, this, &GroupSendWindow::memberChanged);
    // The gateway's wait stays on the line, with the time it still takes, until the run goes on.
    waitShowing = new QTimer(this);
    // Repeats every 250 ms until showProgress finds no wait left, or until finished stops it.
    waitShowing->setInterval(250);
    connect(waitShowing, &QTimer::timeout, this, &GroupSendWindow::showProgress);
    connect(sender, &GroupSender::waitingForGateway, this, [this] {
        // Pending member changes are shown before the wait text takes over the status line.
        showChanges();
        waitShowing->start();
    });
    connect(sender, &GroupSender::finished, this, &GroupSendWindow::finished);
    connect(sender, &GroupSender::notStarted, this, &GroupSendWindow::notStarted);
    connect(sender, &GroupSender::fileRead, this, &GroupSendWindow::fileRead);
    // The sender found a foreign file where the group file goes and moved it to path before
    // starting the new group.
    connect(sender, &GroupSender::fileSetAside, this, [this](const QString& path) {
        ShowMessage(QStringLiteral("На месте файла рассылки оказался другой файл. Он сохранен "
                                   "под именем %1, а новая рассылка начата.")
                        .arg(QDir::toNativeSeparators(path)),
                    title, MessageKind::Information);
    });

    // Tab runs from the find field through the grid, marking, the text fields and the run buttons
    // to closing.
    setTabOrder(findField, grid);
    setTabOrder(grid, allButton);
    setTabOrder(allButton, noneButton);
    setTabOrder(noneButton, messageField);
    setTabOrder(messageField, signatureField);
    setTabOrder(signatureField, sendButton);
    setTabOrder(sendButton, stopButton);
    setTabOrder(stopButton, newButton);
    setTabOrder(newButton, closeButton);

    // load() comes last because it uses the model, the search and the status line built above;
    // running(false) first sets the controls for no run.
    updateCounter();
    running(false);
    load();
    grid->setFocus();
}

GroupSendWindow::~GroupSendWindow() = default;

void GroupSendWindow::load()
{
    // With no group file, the book is read at once; otherwise the sender reads the file, and the
    // answer comes in fileRead.
    if (!groupLeftIn(settings.appDir)) {
        chooseFromBook();
        return;
    }
    // A big file is read while the window goes on: nothing to choose or send meanwhile.
    reading = true;
    // With reading set, send, new and both mark buttons are off and both text fields are
    // read-only.
    running(false);
    // The bar has no counts to show while reading.
    progress->setTextVisible(false);
    announce(QStringLiteral("Чтение незавершенной рассылки..."));
    sender->readFile();
}

void GroupSendWindow::fileRead(const GroupRead& read, const storage::SetAside& aside)
{
    reading = false;
    // reading is cleared first, so running(false) turns the controls back on.
    running(false);
    if (read.ok()) {
        // CR LF pairs in the stored message become LF for the editor.
        messageField->setPlainText(QString(read.group.message).replace(QStringLiteral("\r\n"),
                                                                       QStringLiteral("\n")));
        signatureField->setText(read.group.signature);
        showGroup();
        // An unfinished group names what is left to send; a finished one gives only the summary.
        announce(read.group.unfinished()
                     ? QStringLiteral("Рассылка не завершена: %1; «отправить» продолжит ее для "
                                      "отмеченных, а для тех, чья судьба неизвестна, — если "
                                      "отметить и их.")
                           .arg(summary())
                     : QStringLiteral("Рассылка завершена: %1.").arg(summary()));
        return;
    }
    // A missing file, such as one gone since groupLeftIn, isn't reported; the book is simply read.
    if (read.status != FileStatus::Missing) {
        const QString path = QDir::toNativeSeparators(storage::groupFilePath(settings.appDir));
        // The message depends on whether the unreadable file could be set aside: with aside.status
        // Ok it names the new path, otherwise it says the file was left untouched.
        ShowMessage(readFailure(aside.status == FileStatus::Ok
                                    ? QStringLiteral("Незавершенную рассылку не удалось "
                                                     "прочитать. Файл %1 сохранен под именем %2, "
                                                     "и новая рассылка его не затронет.")
                                          .arg(path, QDir::toNativeSeparators(aside.path))
                                    : QStringLiteral("Незавершенную рассылку не удалось "
                                                     "прочитать; файл %1 оставлен без изменений.")
                                          .arg(path),
                                read),
                    title, MessageKind::Critical);
    }
    // Every failure falls back to choosing from the book.
    chooseFromBook();
}

void GroupSendWindow::chooseFromBook()
{
    // Nothing of a group shown before stays while the book is read.
    showBook({});
    storage::AddressBook book(settings.appDir, {windowkit::waitForFile});
    // The book is read synchronously; reading.step gets the done and total counts as the read goes
    // on.
    windowkit::WorkProgress reading(title, QStringLiteral("Чтение адресной книги..."),
                                    settings.bookProgressAfter);
    const storage::SubscribersRead read = book.read([&reading](qint64 done, qint64 total) {
        reading.step(done, total);
    });
    windowkit::reportInterruptedSave(read.recovery, QStringLiteral("адресной книги"),
                                     storage::addressBookFilePath(settings.appDir));
    // A missing book isn't reported; any other failed read is, and whatever lines came back are
    // still shown.
    if (read.status != FileStatus::Ok && read.status != FileStatus::Missing) {
        ShowMessage(failureMessage(QStringLiteral("Адресную книгу не удалось прочитать."),
                                   read.status),
                    title, MessageKind::Critical);
    }
    showBook(read.lines);
    announce(read.lines.isEmpty() ? QStringLiteral("В адресной книге нет абонентов.")
                                  : QStringLiteral("Отметьте абонентов и нажмите «отправить»."));
}

void GroupSendWindow::showBook(const storage::BookLines& lines)
{
    // Pending changes hold member indexes of the old rows and must not be applied to new ones, so
    // they are dropped before the model is reset.
    forgetChanges();
    search->reset();
    model->choose(lines);
    // The current index is invalid when there are no rows.
    grid->setCurrentIndex(model->index(0, 0));
    // No run: the bar counts nothing.
    progress->setTextVisible(false);
    progress->setRange(0, 1);
    progress->setValue(0);
}

void GroupSendWindow::showGroup()
{
    forgetChanges();
    search->reset();
    const Group& group = sender->group();
    // The model keeps its own copy of the group, so later changes in the sender reach the grid
    // only through setState.
    model->show(group);
    grid->setCurrentIndex(model->index(0, 0));
    progress->setTextVisible(true);
    progress->setRange(0, int(group.size()));
    // The value counts members no longer waiting: 10 members with 4 waiting give 6 of 10.
    progress->setValue(int(group.size() - group.states.count(MemberState::Waiting)));
}

QString GroupSendWindow::summary() const
{
    const Group& group = sender->group();
    // counts is indexed by the enum's integer value, so MemberState must have four values numbered
    // 0 to 3.
    qsizetype counts[4] = {};
    for (const MemberState s : group.states)
        ++counts[int(s)];
    return QStringLiteral("отправлено %L1, не отправлено %L2, неизвестно %L3, ожидают %L4 из %L5")
        .arg(counts[int(MemberState::Sent)])
        .arg(counts[int(MemberState::NotSent)])
        .arg(counts[int(MemberState::Unknown)])
        .arg(counts[int(MemberState::Waiting)])
        .arg(group.size());
}

void GroupSendWindow::announce(const QString& text)
{
    progressText->setText(text);
    // The text is also set as the accessible name, and a name-change event is sent, so assistive
    // tools can read out each new status.
    progressText->setAccessibleName(text);
    QAccessibleEvent changed(progressText, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
}

void GroupSendWindow::updateCounter()
{
    // The counter shows the characters left in the message alone; the tooltip on both counter and
    // caption covers the text as delivered, with the signature.
    counter->setText(QString::number(messageField->remaining()));
    const QString tip = gateway::segmentsTip(gateway::deliveredText(messageField->messageText(),
                                                                    signatureField->text()));
    counter->setToolTip(tip);
    counterCaption->setToolTip(tip);
}

void GroupSendWindow::updateChosen(qsizetype count)
{
    // The total is the number of rows shown: the book's lines while choosing, the group's members
    // once shown.
    chosenLabel->setText(QStringLiteral("Выбрано: %L1 из %L2").arg(count).arg(model->rowCount()));
    chosenLabel->adjustSize();
}

void GroupSendWindow::running(bool on)
{
    // Send, new and the text fields work only with no run and no file reading; stop works only
    // during a run; the mark buttons are off only while reading.
    const bool idle = !on && !reading;
    sendButton->setEnabled(idle);
    stopButton->setEnabled(on);
    newButton->setEnabled(idle);
    allButton->setEnabled(!reading);
    noneButton->setEnabled(!reading);
    messageField->setReadOnly(!idle);
    signatureField->setReadOnly(!idle);
}

void GroupSendWindow::send()
{
    const QString message = messageField->messageText();
    const QString signature = signatureField->text();
    // Both fields are needed before anything else is checked.
    if (message.isEmpty() || signature.isEmpty()) {
        ShowMessage(QStringLiteral("Заполните все поля!"), title, MessageKind::Critical);
        return;
    }
    // requestBody with an empty number only tests whether the text and signature can be encoded;
    // what it builds isn't used here.
    if (!gateway::requestBody(QString(), message, signature)) {
        ShowMessage(QStringLiteral("Сообщение не отправлено: поля содержат символы, которые "
                                   "нельзя передать в кодировке Windows-1251."),
                    title, MessageKind::Critical);
        return;
    }
    const QList<qsizetype> chosen = model->chosenRows();
    if (chosen.isEmpty()) {
        ShowMessage(QStringLiteral("Не отмечен ни один абонент: отметьте тех, кому отправить "
                                   "сообщение (клавиша Пробел или кнопка «всех»)."),
                    title, MessageKind::Critical);
        return;
    }
    // chosenForRun keeps the marks for notStarted to restore. bookOfRun is set only for a fresh
    // run, so notStarted can tell whether to go back to the book or to the group.
    chosenForRun = chosen;
    bookOfRun.reset();
    QList<qsizetype> queue = chosen;
    const bool fresh = !model->showsGroup();
    if (fresh) {
        // The group is the chosen rows of the book, standing in the book's own bytes.
        bookOfRun = model->lines();
        Group group;
        // The group holds the chosen book rows in the order given, so the queue is rewritten to
        // member indexes: chosen rows 3, 7, 9 become members 0, 1, 2.
        group.lines = model->lines().only(chosen);
        group.states.fill(MemberState::Waiting, group.lines.size());
        sender->setGroup(std::move(group));
        // The model switches to the new group before the start, so the member indexes from
        // memberChanged match its rows.
        showGroup();
        for (qsizetype i = 0; i < queue.size(); ++i)
            queue[i] = i;
    }
    // For a shown group, the marked rows already are member indexes and go unchanged.
    sender->start(message, signature, queue, fresh);
    running(true);
    // The bar now counts this run only, from zero to sender->total(), not the whole group that
    // showGroup set.
    progress->setRange(0, int(sender->total()));
    progress->setValue(0);
    announce(QStringLiteral("Рассылка идет: 0 из %L1.").arg(sender->total()));
}

void GroupSendWindow::memberChanged(qsizetype member)
{
    // Repeats are kept; showChanges reads the latest state for each, so a repeat does no harm.
    changed.append(member);
    if (!showing->isActive())
        showing->start();
}

void GroupSendWindow::forgetChanges()
{
    showing->stop();
    changed.clear();
}

void GroupSendWindow::showChanges()
{
    showing->stop();
    const Group& group = sender->group();
    // States come from the sender at display time, not from the signal, so a member changed twice
    // shows only its latest state.
    for (const qsizetype member : std::as_const(changed))
        model->setState(member, group.states.at(member), group.reasons.value(member));
    changed.clear();
    showProgress();
}

void GroupSendWindow::showProgress()
{
    // Nothing is written once the sender has stopped, which leaves finished's text in place when a
    // late tick comes.
    if (!sender->isRunning())
        return;
    QString text;
    if (const auto wait = sender->gatewayWaitLeft()) {
        // Never less than the wait still takes: a second begun counts whole.
        const auto left = std::chrono::ceil<std::chrono::seconds>(*wait);
        text = QStringLiteral("Шлюз просит подождать: еще %1, затем рассылка продолжится.")
                   .arg(duration(left));
    } else {
        // With no wait left, the wait timer stops and normal progress resumes.
        waitShowing->stop();
        const qsizetype done = sender->done();
        const qsizetype total = sender->total();
        progress->setValue(int(done));
        text = QStringLiteral("Рассылка идет: %L1 из %L2.").arg(done).arg(total);
        if (done > 0 && done < total) {
            // The remaining time is the mean time per done member times those left: 30 s elapsed
            // for 10 of 40 gives 90 s.
            const auto left = std::chrono::duration_cast<std::chrono::seconds>(
                sender->elapsed() * (total - done) / done);
            // The cast truncates, so anything under a whole second gets its own text.
            text += left.count() > 0
                        ? QStringLiteral(" Осталось около %1.").arg(duration(left))
                        : QStringLiteral(" Осталось меньше секунды.");
        }
    }
    progressText->setText(text);
    progressText->setAccessibleName(text);
}

void GroupSendWindow::notStarted(FileStatus status)
{
    // Back to what the file still says: the book chosen from, or the group as it was.
    if (bookOfRun)
        showBook(*bookOfRun);
    else
        showGroup();
    // showBook or showGroup has just reset the marks; the user's choice from before the press
    // comes back.
    model->setChosenRows(chosenForRun);
    running(false);
    announce(QStringLiteral("Рассылка не начата: ничего не отправлено."));
    ShowMessage(failureMessage(QStringLiteral("Рассылка не начата: ее состояние не удалось "
                                              "записать в файл %1.")
                                   .arg(storage::groupFilePath(settings.appDir)),
                               status),
                title, MessageKind::Critical);
    // A close asked for during the attempt goes ahead now.
    closeIfAsked();
}

void GroupSendWindow::closeIfAsked()
{
    // Out of the close that may have stopped the run.
    if (closeWhenStopped)
        QMetaObject::invokeMethod(this, &Form::unload, Qt::QueuedConnection);
}

void GroupSendWindow::finished(GroupSender::Ending ending, FileStatus status)
{
    // The wait timer stops and pending changes are flushed first, so the grid is complete when the
    // summary is read.
    waitShowing->stop();
    showChanges();
    running(false);
    progress->setValue(int(sender->done()));
    using Ending = GroupSender::Ending;
    switch (ending) {
    case Ending::Done:
        announce(QStringLiteral("Рассылка завершена: %1.").arg(summary()));
        break;
    case Ending::Stopped:
        announce(QStringLiteral("Рассылка остановлена: %1.").arg(summary()));
        break;
    case Ending::FileFailed:
        announce(QStringLiteral("Рассылка остановлена, так как ее состояние не удалось записать "
                                "в файл: %1.")
                     .arg(summary()));
        break;
    case Ending::GatewayBusy:
        // Ties the text's "longer than an hour" to the sender's limit, so the build fails if the
        // limit changes.
        static_assert(GroupSender::longestGatewayWait == std::chrono::hours(1));
        announce(QStringLiteral("Рассылка остановлена: шлюз просит подождать дольше часа, до %1; "
                                "%2.")
                     .arg(sender->gatewayReadyAt().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")),
                          summary()));
        break;
    }
    // Only a file failure gets a dialog as well as the status line.
    if (ending == Ending::FileFailed) {
        ShowMessage(failureMessage(QStringLiteral("Рассылка остановлена: ее состояние не "
                                                  "удалось записать в файл %1, и больше ничего "
                                                  "не отправлено.")
                                       .arg(storage::groupFilePath(settings.appDir)),
                                   status),
                    title, MessageKind::Critical);
    }
    closeIfAsked();
}

void GroupSendWindow::startNew()
{
    // Only an unfinished shown group asks first; a finished one, or the book, goes straight on.
    if (model->showsGroup() && sender->group().unfinished()) {
        const auto answer = QMessageBox::question(
            this, title,
            QStringLiteral("Рассылка не завершена. Забыть ее и выбрать абонентов заново? "
                           "Кому она еще не отправлена, тем отправлена не будет."));
        if (answer != QMessageBox::Yes)
            return;
    }
    if (model->showsGroup()) {
        // If the file can't be removed, the window stays on the group the file still holds.
        if (const FileStatus status = sender->forget(); status != FileStatus::Ok) {
            ShowMessage(failureMessage(QStringLiteral("Незавершенную рассылку не удалось "
                                                      "забыть: файл %1 не удален.")
                                           .arg(storage::groupFilePath(settings.appDir)),
                                       status),
                        title, MessageKind::Critical);
            return;
        }
    }
    chooseFromBook();
}

void GroupSendWindow::toggleCurrent()
{
    const int row = grid->currentIndex().row();
    // The row is -1 when there is no current index.
    if (row >= 0)
        model->setChosen(row, !model->isChosen(row));
}

bool GroupSendWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Esc in the find field goes back to the grid, before the window's own Esc closes it.
    if (watched == findField
        && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape
        && static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
        // Accepting the ShortcutOverride keeps the close button's Esc from firing; focus moves on
        // the KeyPress that follows.
        event->accept();
        if (event->type() == QEvent::KeyPress)
            grid->setFocus();
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Keypad keys count as plain, so keypad Enter finds the next one too.
        const bool plain = key->modifiers() == Qt::NoModifier
                           || key->modifiers() == Qt::KeypadModifier;
        if (watched == grid && plain && key->key() == Qt::Key_Space) {
            toggleCurrent();
            return true;
        }
        // In the find field Enter finds the next one.
        if (watched == findField && plain
            && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            search->findAgain(GridFind::Direction::Down);
            return true;
        }
    }
    return Form::eventFilter(watched, event);
}

void GroupSendWindow::closeEvent(QCloseEvent* event)
{
    // The request under way is let end, so that its member's fate is known; then it closes.
    if (sender->isRunning()) {
        // The window stays open until finished or notStarted calls closeIfAsked.
        event->ignore();
        closeWhenStopped = true;
        announce(QStringLiteral("Рассылка останавливается..."));
        sender->stop();
        return;
    }
    // With no run under way, the form closes normally.
    Form::closeEvent(event);
}
