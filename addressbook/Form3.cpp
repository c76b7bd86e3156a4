/*
 * Shows the address book in a fixed-size window: a frame holds five heading labels over a grid
 * backed by SubscriberTableModel, a row of label buttons with their keys, and a find bar kept
 * hidden below the client area. The constructor builds all of these and then calls load, which
 * reads the book (or creates it at first use) with progress shown, gives the lines to the model
 * and fits the columns. A save writes the model's lines, then hands the written lines and the
 * count of appended ones back to the model, discards the search's copy of the lines and fits the
 * columns again. Choosing a row or asking to add emits a signal and then unloads the window.
 */
#include "addressbook/Form3.h"

#include "addressbook/SubscriberTableModel.h"
#include "storage/AddressBookFile.h"
#include "storage/BookFinder.h"
#include "windowkit/Announce.h"
#include "windowkit/Controls.h"
#include "windowkit/FileMessages.h"
#include "windowkit/FirstUse.h"
#include "windowkit/Icons.h"
#include "windowkit/LabelButton.h"
#include "windowkit/Units.h"
#include "windowkit/WindowServices.h"
#include "windowkit/WorkProgress.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableView>

#include <numeric>

namespace Controls = windowkit::Controls;
namespace Icons = windowkit::Icons;
namespace Units = windowkit::Units;
using storage::SubscribersRead;
using storage::SubscribersSaved;
using textfiles::FileStatus;
using windowkit::Form;
using windowkit::LabelButton;
using windowkit::MessageKind;
using windowkit::ShowMessage;
using windowkit::WorkProgress;
using windowkit::announce;
using windowkit::failureMessage;
using windowkit::readAtFirstUse;
using windowkit::reportInterruptedSave;
using windowkit::showMissingFileNotice;

namespace {

// Design units that Units::px turns into pixels; each array has one entry for each model column.
constexpr int columnWidths[SubscriberTableModel::columns] = {400, 1800, 2000, 2000, 2000};
// Heading positions in the frame's coordinates; fitColumns takes each one as an offset from its
// column's designed left edge, e.g. column 1 starts at 60 + 400 = 460, so its heading sits 1200 -
// 460 = 740 units into it.
constexpr int headingLefts[SubscriberTableModel::columns] = {240, 1200, 2820, 4500, 6780};
constexpr int gridLeft = 60;
constexpr int clientWidth = 8775;
// The window's height with the find bar closed; openFind adds findBarHeight to it.
constexpr int clientHeight = 6495;
constexpr int findBarHeight = 435;

} // namespace

Form3::Form3(const QString& appDir, std::chrono::milliseconds progressAfter,
             std::chrono::milliseconds lockWait)
    : Form(QStringLiteral("Form3"), QStringLiteral("Адресная книга"), Icons::bookStack(),
           secondaryWindow)
    , book(appDir, {windowkit::waitForFile, lockWait})
    , progressAfter(progressAfter)
{
    setFixedSize(Units::px(clientWidth), Units::px(clientHeight));
    const QFont bold = Units::boldFont();

    QWidget* q = Controls::frame(this, QStringLiteral("q"), QStringLiteral("Ваша адресная книга"),
                                 QRect(0, 120, 8715, 6315));
    for (int c = 0; c < SubscriberTableModel::columns; ++c) {
        headings[c] = Controls::label(q, QStringLiteral("Label%1").arg(c + 1),
                                      SubscriberTableModel::heading(c), headingLefts[c], 360,
                                      0x00C00000, bold);
    }

    model = new SubscriberTableModel(this);
    MSGrid = Controls::grid(q, QStringLiteral("MSGrid"), QStringLiteral("Ваша адресная книга"),
                            QRect(gridLeft, 600, 8595, 5235), model);
    // The heading labels stand where a header row would be; the model's headerData still names the
    // columns.
    MSGrid->horizontalHeader()->hide();
    windowkit::announceRowOnFocus(MSGrid);
    connect(MSGrid, &QTableView::doubleClicked, this, &Form3::choose);

    // Beside the mouse, keys: Enter on a row chooses it, as a double click does; Delete on a
    // row deletes it; Ctrl+Ins adds, as in the main window, Ctrl+S saves and Esc closes
    // anywhere in the window.
    const struct {
        const char* name;
        const char16_t* caption;
        QRect place;
        quint32 background;
        void (Form3::*handler)();
        QList<QKeySequence> keys;
        QWidget* keyScope;
    } buttons[] = {
        {"Label10", u"добавить", {60, 5940, 1275, 255}, 0x00404040, &Form3::add,
         {QKeySequence(Qt::CTRL | Qt::Key_Insert)}, nullptr},
        {"Label6", u"удалить", {1380, 5940, 1275, 255}, 0x00404040, &Form3::deleteRow,
         {QKeySequence(Qt::Key_Delete)}, MSGrid},
        {"Label8", u"сохранить", {2700, 5940, 1275, 255}, 0x00404040, &Form3::save,
         {QKeySequence(Qt::CTRL | Qt::Key_S)}, nullptr},
        {"Label9", u"выбрать абонента", {4380, 5940, 1875, 255}, 0x00800000, &Form3::choose,
         {QKeySequence(Qt::Key_Enter), QKeySequence(Qt::Key_Return)}, MSGrid},
        {"Label7", u"закрыть форму", {6720, 5940, 1875, 255}, 0x00404040, &Form::unload,
         {QKeySequence(Qt::Key_Escape)}, nullptr},
    };
    for (const auto& b : buttons) {
        auto* button = new LabelButton(q, QString::fromLatin1(b.name),
                                       QString::fromUtf16(b.caption), b.place, b.background);
        connect(button, &LabelButton::clicked, this, b.handler);
        if (!b.keys.isEmpty())
            button->addKeys(b.keys, b.keyScope);
    }

    // Placed at clientHeight, below the fixed-size window, so it cannot be seen until openFind
    // makes the window taller.
    findBar = new QWidget(this);
    findBar->setGeometry(Units::px(QRect(0, clientHeight, clientWidth, findBarHeight)));
    Controls::label(findBar, QStringLiteral("findCaption"), QStringLiteral("Найти:"), 120, 120,
                    0x00C00000, bold);
    findField = Controls::field(findBar, QStringLiteral("findField"),
                                QRect(840, 60, 3600, 315));
    findField->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    findField->setAccessibleName(QStringLiteral("Найти в адресной книге"));
    findField->setToolTip(QStringLiteral("Enter, F3 — следующий; Shift+F3 — предыдущий; "
                                         "Esc — закрыть"));
    findField->installEventFilter(this);
    findStatus = Controls::label(findBar, QStringLiteral("findStatus"), QString(), 4560, 120,
                                 0x000000FF, bold);
    findBar->hide();
    // The lambda reads model->lines() each time it is called, so a finder built after a load or
    // save sees the current lines.
    search.emplace(findField, findStatus, MSGrid,
                   [this] { return std::make_unique<storage::BookFinder>(model->lines()); });
    search->takeKeys(this, [this] { openFind(); }, [this] { closeFind(); });

    // The selection handler below is connected after load, so the model reset and the first
    // setCurrentIndex run without it.
    load();
    // The row that the buttons act on is always the highlighted one: a click beside the rows
    // clears the highlight, so it is put back on the current row.
    connect(MSGrid->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const QModelIndex current = MSGrid->currentIndex();
        if (!MSGrid->selectionModel()->hasSelection() && current.isValid())
            MSGrid->selectionModel()->select(current, QItemSelectionModel::Select
                                                          | QItemSelectionModel::Rows);
    });
    MSGrid->setFocus();
}

void Form3::fitColumns()
{
    constexpr int columns = SubscriberTableModel::columns;
    // Column 0 is as wide as its largest number needs; what it takes beyond its designed
    // width comes out of the grid's spare room, then out of the other columns in proportion,
    // so that every column stays in sight beside the vertical scroll bar.
    int widths[columns];
    for (int c = 0; c < columns; ++c)
        widths[c] = Units::px(columnWidths[c]);
    // Column 0 never gets narrower than its designed width, only wider.
    widths[0] = qMax(widths[0], numberColumnWidth());
    // The width the columns can share: the grid's width less its two frame edges and the width of
    // a vertical scroll bar, which is kept free whether or not the bar shows.
    const int room = MSGrid->width() - 2 * MSGrid->frameWidth()
                     - MSGrid->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr,
                                                    MSGrid->verticalScrollBar());
    const int others = std::accumulate(widths + 1, widths + columns, 0);
    const int excess = widths[0] + others - room;
    if (excess > 0) {
        int cut = 0;
        for (int c = 1; c < columns; ++c) {
            // Each column gives up a share in proportion to its width, and the last column takes
            // whatever is left, so that the shares add up to exactly excess despite the integer
            // division. E.g. excess 90 with columns of 200, 300, 300 and 200: 18, 27 and 27, then
            // 90 - 72 = 18.
            const int share = c == columns - 1 ? excess - cut : excess * widths[c] / others;
            widths[c] -= share;
            cut += share;
        }
    }
    // Each heading keeps its place over its column, in proportion to the column's width.
    int designLeft = Units::px(gridLeft);
    int left = designLeft;
    for (int c = 0; c < columns; ++c) {
        MSGrid->setColumnWidth(c, widths[c]);
        const int designWidth = Units::px(columnWidths[c]);
        const int offset = Units::px(headingLefts[c]) - designLeft;
        // The heading's offset into its column is scaled by how much the column shrank or grew: a
        // column cut to half its designed width puts the heading half as far in.
        headings[c]->move(left + offset * widths[c] / designWidth, headings[c]->y());
        // designLeft follows the columns' designed edges, left their actual ones.
        designLeft += designWidth;
        left += widths[c];
    }
}

int Form3::numberColumnWidth() const
{
    // The widest of the digits in each place: whichever number is shown, it fits.
    QChar widest = u'0';
    // Starts from '0' and keeps the widest of the ten digits in the grid's font.
    for (char16_t digit = u'1'; digit <= u'9'; ++digit) {
        if (MSGrid->fontMetrics().horizontalAdvance(digit)
            > MSGrid->fontMetrics().horizontalAdvance(widest))
            widest = digit;
    }
    QStyleOptionViewItem cell;
    cell.initFrom(MSGrid);
    cell.font = MSGrid->font();
    cell.fontMetrics = MSGrid->fontMetrics();
    cell.features = QStyleOptionViewItem::HasDisplay;
    // As many copies of the widest digit as the largest number has digits, e.g. four for 1234, so
    // that every number in the column fits.
    cell.text = QString(QString::number(model->largestNumber()).size(), widest);
    const int gridLine = MSGrid->showGrid() ? 1 : 0;
    // The style's size for a display item adds its padding to the text width; one more pixel is
    // added when the grid draws its lines.
    return MSGrid->style()->sizeFromContents(QStyle::CT_ItemViewItem, &cell, QSize(), MSGrid).width()
           + gridLine;
}

Form3::~Form3()
{
    windowkit::returnFreedMemory();
}

void Form3::load()
{
    // The progress is shown only if reading takes longer than progressAfter.
    WorkProgress progress(windowTitle(), QStringLiteral("Чтение адресной книги..."),
                          progressAfter);
    const SubscribersRead read = readAtFirstUse(
        [this, &progress] {
            return book.read([&progress](qint64 done, qint64 total) {
                progress.step(done, total);
            });
        },
        [] { showMissingFileNotice(QStringLiteral("Файл адресной книги не найден.")); },
        [this] { return book.create(); },
        {QStringLiteral("Не удалось создать файл адресной книги."),
         QStringLiteral("Файл адресной книги не удается прочитать; он оставлен без изменений."),
         QStringLiteral("Ошибка адресной книги")});
    // Uses the recovery information the read returned, together with the book file's path under
    // book.folder().
    reportInterruptedSave(read.recovery, QStringLiteral("адресной книги"),
                          storage::addressBookFilePath(book.folder()));
    model->load(read.lines);
    fitColumns();
    // In an empty book, row 0 is the blank row.
    MSGrid->setCurrentIndex(model->index(0, 0));
}

void Form3::openFind()
{
    // Builds the lower-case copy as soon as the bar opens, before the first keystroke.
    search->prepare();
    // The window grows only once, however many times find is opened.
    if (findBar->isHidden()) {
        setFixedSize(Units::px(clientWidth), Units::px(clientHeight + findBarHeight));
        findBar->show();
    }
    findField->setFocus();
    findField->selectAll();
}

void Form3::closeFind()
{
    findBar->hide();
    setFixedSize(Units::px(clientWidth), Units::px(clientHeight));
    MSGrid->setFocus();
}

int Form3::currentRow() const
{
    // With no current index the row is -1, which is taken as row 0.
    return qMax(0, MSGrid->currentIndex().row());
}

void Form3::deleteRow()
{
    // An empty book still shows its blank row, which cannot be deleted, so the user is told
    // instead.
    if (model->isEmpty()) {
        ShowMessage(QStringLiteral("Ошибка удаления записи.\r\nАдресная книга пуста. Удалять "
                                   "нечего."),
                    QStringLiteral("Ошибка удаления записей"), MessageKind::Critical);
        return;
    }
    // The blank row at the end is no subscriber: deleting there removes nothing.
    if (model->removeSubscriber(currentRow()))
        announce(this, QStringLiteral("запись удалена"));
}

void Form3::save()
{
    // Lines that the add-subscriber window (or another program) appended since this window
    // read the file are kept after the grid's rows, and shown there from now on.
    SubscribersSaved saved;
    {
        // progress lives only inside this block and is gone before any message box below opens.
        WorkProgress progress(windowTitle(), QStringLiteral("Сохранение адресной книги..."),
                              progressAfter);
        saved = book.save(model->lines(), [&progress](qint64 done, qint64 total) {
            progress.step(done, total);
        });
    }
    // A cancelled save changes nothing and shows no message.
    if (saved.status == FileStatus::Cancelled)
        return;
    // The grid keeps its rows until a save succeeds: it may be the only whole copy.
    if (saved.status != FileStatus::Ok) {
        // Only a Changed status adds the advice to close and reopen the book.
        const QString advice = saved.status == FileStatus::Changed
                                   ? QStringLiteral(" Закройте адресную книгу и откройте ее снова.")
                                   : QString();
        // For MayBeDamaged the message leaves out the claim that the file was left unchanged.
        const QString what = saved.status == FileStatus::MayBeDamaged
                                 ? QStringLiteral("Адресная книга не сохранена.")
                                 : QStringLiteral("Адресная книга не сохранена; файл оставлен "
                                                  "без изменений.");
        ShowMessage(failureMessage(what, saved.status) + advice,
                    QStringLiteral("Ошибка сохранения данных"), MessageKind::Critical);
        return;
    }
    // The model keeps its rows and numbers and adds the appended rows after them.
    model->saved(saved.lines, saved.appended);
    // The lines changed, so the search's lower-case copy has to be rebuilt at the next find.
    search->reset();
    // Appended rows can raise the largest number, and with it the number of digits column 0 must
    // hold.
    fitColumns();
    ShowMessage(QStringLiteral("Адресная книга успешно сохранена."),
                QStringLiteral("Сохранение данных"), MessageKind::Information);
}

void Form3::choose()
{
    // On the blank row the phone is empty.
    emit phoneChosen(model->phone(currentRow()));
    unload();
}

void Form3::add()
{
    emit addSubscriberRequested();
    unload();
}
