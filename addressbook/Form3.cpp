#include "addressbook/Form3.h"

#include "addressbook/SubscriberTableModel.h"
#include "storage/AddressBookFile.h"
#include "windowkit/Controls.h"
#include "windowkit/FileMessages.h"
#include "windowkit/FirstUse.h"
#include "windowkit/Icons.h"
#include "windowkit/LabelButton.h"
#include "windowkit/Units.h"
#include "windowkit/WindowServices.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QStyle>
#include <QTableView>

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
using windowkit::failureMessage;
using windowkit::readAtFirstUse;
using windowkit::showMissingFileNotice;

namespace {

constexpr int columnWidths[SubscriberTableModel::columns] = {400, 1800, 2000, 2000, 2000};
constexpr int headingLefts[SubscriberTableModel::columns] = {240, 1200, 2820, 4500, 6780};

} // namespace

Form3::Form3(const QString& appDir)
    : Form(QStringLiteral("Form3"), QStringLiteral("Адресная книга"), Icons::bookStack(),
           secondaryWindow)
    , book(appDir)
{
    setFixedSize(Units::px(8775), Units::px(6495));
    const QFont bold = Units::boldFont();

    QWidget* q = Controls::frame(this, QStringLiteral("q"), QStringLiteral("Ваша адресная книга"),
                                 QRect(0, 120, 8715, 6315));
    for (int c = 0; c < SubscriberTableModel::columns; ++c) {
        headings[c] = Controls::label(q, QStringLiteral("Label%1").arg(c + 1),
                                      SubscriberTableModel::heading(c), headingLefts[c], 360,
                                      0x00C00000, bold);
    }

    model = new SubscriberTableModel(this);
    MSGrid = new QTableView(q);
    MSGrid->setObjectName(QStringLiteral("MSGrid"));
    MSGrid->setGeometry(Units::px(QRect(60, 600, 8595, 5235)));
    MSGrid->setFont(Controls::standardFont());
    MSGrid->setModel(model);
    MSGrid->horizontalHeader()->hide();
    MSGrid->verticalHeader()->hide();
    MSGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    MSGrid->verticalHeader()->setDefaultSectionSize(Units::px(255));
    MSGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    MSGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    MSGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the grid for the buttons; the arrows move between rows.
    MSGrid->setTabKeyNavigation(false);
    MSGrid->setAccessibleName(QStringLiteral("Ваша адресная книга"));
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
    // Column 0 grows exactly as far as its largest number needs, beyond the grid's width if
    // it must, and the columns after it and their headings move along.
    const int textMargin = MSGrid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr,
                                                        MSGrid) + 1;
    const int gridLine = MSGrid->showGrid() ? 1 : 0;
    const int numberWidth = MSGrid->fontMetrics().horizontalAdvance(
                                QString::number(model->largestNumber()))
                            + 2 * textMargin + gridLine;
    const int shift = qMax(0, numberWidth - Units::px(columnWidths[0]));
    for (int c = 0; c < SubscriberTableModel::columns; ++c) {
        MSGrid->setColumnWidth(c, Units::px(columnWidths[c]) + (c == 0 ? shift : 0));
        headings[c]->move(Units::px(headingLefts[c]) + (c == 0 ? shift / 2 : shift),
                          headings[c]->y());
    }
}

void Form3::load()
{
    const SubscribersRead read = readAtFirstUse(
        [this] { return book.read(); },
        [] { showMissingFileNotice(QStringLiteral("Файл адресной книги не найден.")); },
        [this] { return book.create(); },
        {QStringLiteral("Не удалось создать файл адресной книги."),
         QStringLiteral("Файл адресной книги не удается прочитать; он оставлен без изменений."),
         QStringLiteral("Ошибка адресной книги")});
    model->append(read.subscribers);
    fitColumns();
    MSGrid->setCurrentIndex(model->index(0, 0));
}

int Form3::currentRow() const
{
    return qMax(0, MSGrid->currentIndex().row());
}

void Form3::deleteRow()
{
    if (model->isEmpty()) {
        ShowMessage(QStringLiteral("Ошибка удаления записи.\r\nАдресная книга пуста. Удалять "
                                   "нечего."),
                    QStringLiteral("Ошибка удаления записей"), MessageKind::Critical);
        return;
    }
    // The blank row at the end is no subscriber: deleting there removes nothing.
    model->removeSubscriber(currentRow());
}

void Form3::save()
{
    // Lines that the add-subscriber window appended since this window read the file are kept
    // after the grid's rows, and shown there from now on.
    const SubscribersSaved saved = book.save(model->subscribers());
    if (saved.status != FileStatus::Ok) {
        const QString advice = saved.status == FileStatus::Changed
                                   ? QStringLiteral(" Закройте адресную книгу и откройте ее снова.")
                                   : QString();
        const QString what = saved.status == FileStatus::MayBeDamaged
                                 ? QStringLiteral("Адресная книга не сохранена.")
                                 : QStringLiteral("Адресная книга не сохранена; файл оставлен "
                                                  "без изменений.");
        ShowMessage(failureMessage(what, saved.status) + advice,
                    QStringLiteral("Ошибка сохранения данных"), MessageKind::Critical);
        return;
    }
    model->append(saved.appended);
    fitColumns();
    ShowMessage(QStringLiteral("Адресная книга успешно сохранена."),
                QStringLiteral("Сохранение данных"), MessageKind::Information);
}

void Form3::choose()
{
    emit phoneChosen(model->phone(currentRow()));
    unload();
}

void Form3::add()
{
    emit addSubscriberRequested();
    unload();
}
