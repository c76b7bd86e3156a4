#include "Form3.h"

#include "AddressBookFile.h"
#include "Controls.h"
#include "Forms.h"
#include "Icons.h"
#include "LabelButton.h"
#include "SubscriberTableModel.h"
#include "Units.h"
#include "WindowServices.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>

namespace {

constexpr int columnWidths[SubscriberTableModel::columns] = {400, 1800, 2000, 2000, 2000};

} // namespace

Form3::Form3(Forms& forms, const QString& appDir)
    : Form(QStringLiteral("Form3"), QStringLiteral("Адресная книга"), Icons::bookStack(),
           secondaryWindow)
    , forms(forms)
    , appDir(appDir)
{
    setFixedSize(Units::px(8775), Units::px(6495));
    const QFont bold = Units::sansSerif(8.25, true);

    QWidget* q = Controls::frame(this, QStringLiteral("q"), QStringLiteral("Ваша адресная книга"),
                                 QRect(0, 120, 8715, 6315));
    const struct {
        const char* name;
        const char16_t* text;
        int left;
    } headings[] = {{"Label1", u"№", 240},
                    {"Label2", u"Имя", 1200},
                    {"Label3", u"Фамилия", 2820},
                    {"Label4", u"Сотовый телефон", 4500},
                    {"Label5", u"E-mail адрес", 6780}};
    for (const auto& h : headings) {
        Controls::label(q, QString::fromLatin1(h.name), QString::fromUtf16(h.text), h.left, 360,
                        0x00C00000, bold);
    }

    model = new SubscriberTableModel(this);
    MSGrid = new QTableView(q);
    MSGrid->setObjectName(QStringLiteral("MSGrid"));
    MSGrid->setGeometry(Units::rect(60, 600, 8595, 5235));
    MSGrid->setFont(Controls::standardFont());
    MSGrid->setModel(model);
    MSGrid->horizontalHeader()->hide();
    MSGrid->verticalHeader()->hide();
    MSGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    MSGrid->verticalHeader()->setDefaultSectionSize(Units::px(255));
    MSGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    MSGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    MSGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int c = 0; c < SubscriberTableModel::columns; ++c)
        MSGrid->setColumnWidth(c, Units::px(columnWidths[c]));
    connect(MSGrid, &QTableView::doubleClicked, this, &Form3::choose);

    const struct {
        const char* name;
        const char16_t* caption;
        QRect place;
        quint32 background;
        void (Form3::*handler)();
    } buttons[] = {
        {"Label10", u"добавить", {60, 5940, 1275, 255}, 0x00404040, &Form3::add},
        {"Label6", u"удалить", {1380, 5940, 1275, 255}, 0x00404040, &Form3::deleteRow},
        {"Label8", u"сохранить", {2700, 5940, 1275, 255}, 0x00404040, &Form3::save},
        {"Label9", u"выбрать абонента", {4380, 5940, 1875, 255}, 0x00800000, &Form3::choose},
        {"Label7", u"закрыть форму", {6720, 5940, 1875, 255}, 0x00404040, &Form::unload},
    };
    for (const auto& b : buttons) {
        auto* button = new LabelButton(q, QString::fromLatin1(b.name),
                                       QString::fromUtf16(b.caption), b.place, b.background);
        connect(button, &LabelButton::clicked, this, b.handler);
    }

    load();
    centreOver(forms.loaded(FormId::Form1));
}

void Form3::load()
{
    SubscribersRead read = ReadSubscribers(appDir);
    if (read.status == FileStatus::Missing) {
        ShowMessage(QStringLiteral("Файл адресной книги не найден.\r\nПрограмма создаст "
                                   "вышеуказанный файл по умолчанию в Вашу рабочую директорию."),
                    QStringLiteral("Первая загрузка Quorvel"), MessageKind::Information);
        const FileStatus created = CreateAddressBook(appDir);
        if (created != FileStatus::Ok) {
            ShowMessage(failureMessage(QStringLiteral("Не удалось создать файл адресной книги."),
                                       created),
                        QStringLiteral("Ошибка адресной книги"), MessageKind::Critical);
        }
        read = ReadSubscribers(appDir);
    }
    if (read.status != FileStatus::Ok && read.status != FileStatus::Missing) {
        ShowMessage(failureMessage(QStringLiteral("Файл адресной книги не удается прочитать; он "
                                                  "оставлен без изменений."),
                                   read.status),
                    QStringLiteral("Ошибка адресной книги"), MessageKind::Critical);
    }
    fileSeen = read.bytes;
    model->append(read.subscribers);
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
    const SubscribersSaved saved = SaveSubscribers(appDir, fileSeen, model->subscribers());
    if (saved.status != FileStatus::Ok) {
        const QString advice = saved.status == FileStatus::Changed
                                   ? QStringLiteral(" Закройте адресную книгу и откройте ее снова.")
                                   : QString();
        ShowMessage(failureMessage(QStringLiteral("Адресная книга не сохранена; файл оставлен без "
                                                  "изменений."),
                                   saved.status)
                        + advice,
                    QStringLiteral("Ошибка сохранения данных"), MessageKind::Critical);
        return;
    }
    model->append(saved.appended);
    fileSeen = saved.bytes;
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
    forms.show(FormId::Form4);
    unload();
}
