#include "groupsend/GroupSendWindow.h"

#include "addressbook/GridFind.h"
#include "gateway/RequestBody.h"
#include "gateway/SmsSegments.h"
#include "groupsend/GroupModel.h"
#include "storage/AddressBookFile.h"
#include "windowkit/Controls.h"
#include "windowkit/FileMessages.h"
#include "windowkit/Icons.h"
#include "windowkit/LabelButton.h"
#include "windowkit/MessageEdit.h"
#include "windowkit/Units.h"
#include "windowkit/WindowServices.h"
#include "windowkit/WorkProgress.h"

#include <QAccessible>
#include <QCloseEvent>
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
using windowkit::LabelButton;
using windowkit::MessageEdit;
using windowkit::MessageKind;
using windowkit::ShowMessage;
using windowkit::failureMessage;

namespace {

constexpr int clientWidth = 8775;
constexpr int clientHeight = 7575;
constexpr int columnWidths[GroupModel::columns] = {700, 1500, 1700, 1800, 2500};
const QString title = QStringLiteral("Рассылка");

QString duration(std::chrono::seconds left)
{
    const auto minutes = left.count() / 60;
    const auto seconds = left.count() % 60;
    return minutes > 0 ? QStringLiteral("%1 мин %2 с").arg(minutes).arg(seconds)
                       : QStringLiteral("%1 с").arg(seconds);
}

} // namespace

bool GroupSendWindow::unfinishedGroupIn(const QString& appDir)
{
    const GroupRead read = storage::readGroup(appDir);
    return read.status == FileStatus::Ok && read.group.unfinished();
}

GroupSendWindow::GroupSendWindow(const GroupSendSettings& settings, const QString& signature)
    : Form(QStringLiteral("GroupSend"), title, Icons::linedSheet(), secondaryWindow)
    , settings(settings)
    , sender(new GroupSender(settings.appDir, settings.gatewayUrl, settings.transferTimeout,
                             settings.trustedCertificates, settings.reason, this))
{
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
    for (int c = 0; c < GroupModel::columns; ++c)
        grid->setColumnWidth(c, Units::px(columnWidths[c]));
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setTabKeyNavigation(false);
    grid->setAccessibleName(QStringLiteral("Получатели рассылки"));
    grid->setAccessibleDescription(QStringLiteral("Пробел отмечает абонента или снимает отметку"));
    grid->installEventFilter(this);

    allButton = new LabelButton(people, QStringLiteral("allButton"), QStringLiteral("всех"),
                                QRect(60, 3660, 1275, 255));
    allButton->addKeys({QKeySequence(Qt::CTRL | Qt::Key_A)});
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
    connect(messageField, &QPlainTextEdit::textChanged, this, &GroupSendWindow::updateCounter);
    connect(signatureField, &QLineEdit::textChanged, this, &GroupSendWindow::updateCounter);

    progress = new QProgressBar(this);
    progress->setObjectName(QStringLiteral("progress"));
    progress->setGeometry(Units::px(QRect(60, 6360, 8655, 285)));
    progress->setFormat(QStringLiteral("%v из %m"));
    progress->setAccessibleName(QStringLiteral("Ход рассылки"));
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
        {"stopButton", u"Остановить", {2040, 7200, 1875, 255}, 0x00404040,
         {QKeySequence(Qt::CTRL | Qt::Key_T)}, &stopButton},
        {"newButton", u"новая рассылка", {4020, 7200, 1875, 255}, 0x00404040,
         {QKeySequence(Qt::CTRL | Qt::Key_N)}, &newButton},
    };
    for (const auto& b : buttons) {
        *b.button = new LabelButton(this, QString::fromLatin1(b.name),
                                    QString::fromUtf16(b.caption), b.place, b.background);
        // A held key starts no second run once the first is over.
        (*b.button)->addKeys(b.keys, nullptr, false);
    }
    auto* closeButton = new LabelButton(this, QStringLiteral("closeButton"),
                                        QStringLiteral("закрыть форму"),
                                        QRect(6840, 7200, 1875, 255));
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
    search = std::make_unique<GridFind>(findField, findStatus, grid,
                                        [this]() -> const storage::BookLines& { return model->lines(); });
    connect(findField, &QLineEdit::textEdited, this,
            [this] { search->find(0, GridFind::Direction::Down); });

    // A gateway that answers at once changes a member every millisecond or two: the window
    // shows the changes ten times a second, not once for each.
    showing = new QTimer(this);
    showing->setSingleShot(true);
    showing->setInterval(100);
    connect(showing, &QTimer::timeout, this, &GroupSendWindow::showChanges);
    connect(sender, &GroupSender::memberChanged, this, &GroupSendWindow::memberChanged);
    connect(sender, &GroupSender::waitingForGateway, this, [this](qsizetype, int seconds) {
        announce(QStringLiteral("Шлюз просит подождать %1; затем рассылка продолжится.")
                     .arg(duration(std::chrono::seconds(seconds))));
    });
    connect(sender, &GroupSender::finished, this, &GroupSendWindow::finished);
    connect(sender, &GroupSender::notStarted, this, &GroupSendWindow::notStarted);

    setTabOrder(findField, grid);
    setTabOrder(grid, allButton);
    setTabOrder(allButton, noneButton);
    setTabOrder(noneButton, messageField);
    setTabOrder(messageField, signatureField);
    setTabOrder(signatureField, sendButton);
    setTabOrder(sendButton, stopButton);
    setTabOrder(stopButton, newButton);
    setTabOrder(newButton, closeButton);

    updateCounter();
    running(false);
    load();
    grid->setFocus();
}

GroupSendWindow::~GroupSendWindow() = default;

void GroupSendWindow::load()
{
    const GroupRead read = storage::readGroup(settings.appDir);
    if (read.status == FileStatus::Ok) {
        sender->setGroup(read.group);
        messageField->setPlainText(QString(read.group.message).replace(QStringLiteral("\r\n"),
                                                                       QStringLiteral("\n")));
        signatureField->setText(read.group.signature);
        showGroup();
        if (read.group.unfinished())
            announce(QStringLiteral("Рассылка не завершена: %1 «отправить» продолжит ее для "
                                    "отмеченных; тем, чья судьба неизвестна, — только если "
                                    "отметить и их.")
                         .arg(summary()));
        return;
    }
    if (read.status != FileStatus::Missing) {
        ShowMessage(failureMessage(QStringLiteral("Незавершенную рассылку не удалось прочитать; "
                                                  "файл %1 оставлен без изменений.")
                                       .arg(storage::groupFilePath(settings.appDir)),
                                   read.status),
                    title, MessageKind::Critical);
    }
    chooseFromBook();
}

void GroupSendWindow::chooseFromBook()
{
    storage::AddressBook book(settings.appDir, {windowkit::waitForFile});
    windowkit::WorkProgress reading(title, QStringLiteral("Чтение адресной книги..."),
                                    settings.bookProgressAfter);
    const storage::SubscribersRead read = book.read([&reading](qint64 done, qint64 total) {
        reading.step(done, total);
    });
    windowkit::reportInterruptedSave(read.recovery, QStringLiteral("адресной книги"),
                                     storage::addressBookFilePath(settings.appDir));
    if (read.status != FileStatus::Ok && read.status != FileStatus::Missing) {
        ShowMessage(failureMessage(QStringLiteral("Адресную книгу не удалось прочитать."),
                                   read.status),
                    title, MessageKind::Critical);
    }
    search->reset();
    model->choose(read.lines);
    grid->setCurrentIndex(model->index(0, 0));
    progress->setRange(0, 1);
    progress->setValue(0);
    announce(read.lines.isEmpty() ? QStringLiteral("В адресной книге нет абонентов.")
                                  : QStringLiteral("Отметьте абонентов и нажмите «отправить»."));
}

void GroupSendWindow::showGroup()
{
    search->reset();
    const Group& group = sender->group();
    model->show(&group);
    grid->setCurrentIndex(model->index(0, 0));
    progress->setRange(0, int(group.size()));
    progress->setValue(int(group.size() - group.states.count(MemberState::Waiting)));
}

QString GroupSendWindow::summary() const
{
    const Group& group = sender->group();
    qsizetype counts[4] = {};
    for (const MemberState s : group.states)
        ++counts[int(s)];
    return QStringLiteral("отправлено %1, не отправлено %2, неизвестно %3, ожидают %4 из %5.")
        .arg(counts[int(MemberState::Sent)])
        .arg(counts[int(MemberState::NotSent)])
        .arg(counts[int(MemberState::Unknown)])
        .arg(counts[int(MemberState::Waiting)])
        .arg(group.size());
}

void GroupSendWindow::announce(const QString& text)
{
    progressText->setText(text);
    progressText->setAccessibleName(text);
    QAccessibleEvent changed(progressText, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
}

void GroupSendWindow::updateCounter()
{
    counter->setText(QString::number(messageField->remaining()));
    const QString tip = gateway::segmentsTip(gateway::deliveredText(messageField->messageText(),
                                                                    signatureField->text()));
    counter->setToolTip(tip);
    counterCaption->setToolTip(tip);
}

void GroupSendWindow::updateChosen(qsizetype count)
{
    chosenLabel->setText(QStringLiteral("Выбрано: %L1 из %L2").arg(count).arg(model->rowCount()));
    chosenLabel->adjustSize();
}

void GroupSendWindow::running(bool on)
{
    sendButton->setEnabled(!on);
    stopButton->setEnabled(on);
    newButton->setEnabled(!on);
    messageField->setReadOnly(on);
    signatureField->setReadOnly(on);
}

void GroupSendWindow::send()
{
    const QString message = messageField->messageText();
    const QString signature = signatureField->text();
    if (message.isEmpty() || signature.isEmpty()) {
        ShowMessage(QStringLiteral("Заполните все поля!"), title, MessageKind::Critical);
        return;
    }
    if (!gateway::requestBody(QString(), message, signature)) {
        ShowMessage(QStringLiteral("Сообщение не отправлено: поля содержат символы, которые "
                                   "нельзя передать в кодировке Windows-1251."),
                    title, MessageKind::Critical);
        return;
    }
    const QList<qsizetype> chosen = model->chosenRows();
    if (chosen.isEmpty()) {
        ShowMessage(QStringLiteral("Не отмечен ни один абонент: отметьте тех, кому отправить "
                                   "сообщение (Пробел, «всех»)."),
                    title, MessageKind::Critical);
        return;
    }
    QList<qsizetype> queue = chosen;
    if (!model->showsGroup()) {
        // The group is the chosen rows of the book, standing in the book's own bytes.
        Group group;
        group.lines = model->lines().only(chosen);
        group.states.fill(MemberState::Waiting, group.lines.size());
        sender->setGroup(std::move(group));
        showGroup();
        for (qsizetype i = 0; i < queue.size(); ++i)
            queue[i] = i;
    }
    sender->start(message, signature, queue);
    running(true);
    progress->setRange(0, int(sender->total()));
    progress->setValue(0);
    announce(QStringLiteral("Рассылка идет: %1 из %2.").arg(0).arg(sender->total()));
}

void GroupSendWindow::memberChanged(qsizetype member)
{
    changed.append(member);
    if (!showing->isActive())
        showing->start();
}

void GroupSendWindow::showChanges()
{
    showing->stop();
    for (const qsizetype member : std::as_const(changed))
        model->refreshMember(member);
    changed.clear();
    if (!sender->isRunning())
        return;
    const qsizetype done = sender->done();
    const qsizetype total = sender->total();
    progress->setValue(int(done));
    QString text = QStringLiteral("Рассылка идет: %1 из %2.").arg(done).arg(total);
    if (done > 0 && done < total) {
        const auto left = std::chrono::duration_cast<std::chrono::seconds>(
            sender->elapsed() * (total - done) / done);
        text += QStringLiteral(" Осталось около %1.").arg(duration(left));
    }
    progressText->setText(text);
    progressText->setAccessibleName(text);
}

void GroupSendWindow::notStarted(FileStatus status)
{
    running(false);
    ShowMessage(failureMessage(QStringLiteral("Рассылка не начата: ее состояние не удалось "
                                              "записать в файл %1.")
                                   .arg(storage::groupFilePath(settings.appDir)),
                               status),
                title, MessageKind::Critical);
    closeIfAsked();
}

void GroupSendWindow::closeIfAsked()
{
    // Out of the close that may have stopped the run.
    if (closeWhenStopped)
        QMetaObject::invokeMethod(this, &Form::unload, Qt::QueuedConnection);
}

void GroupSendWindow::finished(bool stopped, FileStatus status)
{
    showChanges();
    running(false);
    progress->setValue(int(sender->done()));
    announce((stopped ? QStringLiteral("Рассылка остановлена: ")
                      : QStringLiteral("Рассылка завершена: "))
             + summary());
    if (status != FileStatus::Ok) {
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
    if (model->showsGroup() && sender->group().unfinished()) {
        const auto answer = QMessageBox::question(
            this, title,
            QStringLiteral("Рассылка не завершена. Забыть ее и выбрать абонентов заново? "
                           "Кому она еще не отправлена, тем отправлена не будет."));
        if (answer != QMessageBox::Yes)
            return;
    }
    if (model->showsGroup() && !sender->forget()) {
        ShowMessage(QStringLiteral("Незавершенную рассылку не удалось забыть: файл %1 не "
                                   "удаляется.")
                        .arg(storage::groupFilePath(settings.appDir)),
                    title, MessageKind::Critical);
        return;
    }
    chooseFromBook();
}

void GroupSendWindow::toggleCurrent()
{
    const int row = grid->currentIndex().row();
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
        event->accept();
        if (event->type() == QEvent::KeyPress)
            grid->setFocus();
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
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
        event->ignore();
        closeWhenStopped = true;
        announce(QStringLiteral("Рассылка останавливается..."));
        sender->stop();
        return;
    }
    Form::closeEvent(event);
}
