/*
 * Adds one subscriber at a time to the address book file. The constructor lays out four captioned
 * fields in a frame, along with an add button and a close button that have keys of their own. add
 * refuses an empty field or a field that fails Subscriber::fitsInField, then appends the
 * subscriber through AppendSubscriber, which waits at most lockWait for the file. Each failure
 * status is turned into a message, and only a successful add clears the fields.
 */
#include "addressbook/Form4.h"

#include "storage/AddressBookFile.h"
#include "windowkit/Controls.h"
#include "windowkit/FileMessages.h"
#include "windowkit/Icons.h"
#include "windowkit/LabelButton.h"
#include "windowkit/Units.h"
#include "windowkit/WindowServices.h"

#include <QGroupBox>
#include <QLineEdit>

namespace Controls = windowkit::Controls;
namespace Icons = windowkit::Icons;
namespace Units = windowkit::Units;
using storage::AppendSubscriber;
using storage::Subscriber;
using textfiles::FileStatus;
using windowkit::Form;
using windowkit::LabelButton;
using windowkit::MessageKind;
using windowkit::ShowMessage;
using windowkit::failureMessage;

Form4::Form4(const QString& appDir, std::chrono::milliseconds lockWait)
    : Form(QStringLiteral("Form4"), QStringLiteral("Адресная книга"), Icons::sheetIntoFolder(),
           secondaryWindow)
    , appDir(appDir)
    , lockWait(lockWait)
{
    setFixedSize(Units::px(4155), Units::px(2475));

    QWidget* frame = Controls::frame(this, QStringLiteral("Frame1"),
                                     QStringLiteral("Добавление абонента"),
                                     QRect(60, 120, 4035, 2295));
    // Addresses of the members, so that the loop can store each field it creates.
    QLineEdit** fields[] = {&Text1, &Text2, &Text3, &Text4};
    const char16_t* captions[] = {u"Имя", u"Фамилия", u"Сотовый телефон", u"E-mail адрес"};
    for (int i = 0; i < 4; ++i) {
        *fields[i] = Controls::captionedField(frame, i + 1, QString::fromUtf16(captions[i]),
                                              360 + 360 * i, 1680, 2235);
        // Tab moves through the fields in order, from Имя to E-mail адрес.
        if (i > 0)
            setTabOrder(*fields[i - 1], *fields[i]);
    }
    auto* addButton = new LabelButton(frame, QStringLiteral("Label5"),
                                      QStringLiteral("добавить абонента"),
                                      QRect(120, 1920, 1815, 255));
    auto* closeButton = new LabelButton(frame, QStringLiteral("Label7"),
                                        QStringLiteral("закрыть форму"),
                                        QRect(2100, 1920, 1815, 255));
    connect(addButton, &LabelButton::clicked, this, &Form4::add);
    connect(closeButton, &LabelButton::clicked, this, &Form::unload);
    // Enter in any field adds, Esc closes.
    addButton->addKeys({QKeySequence(Qt::Key_Enter), QKeySequence(Qt::Key_Return)});
    closeButton->addKeys({QKeySequence(Qt::Key_Escape)});
    Text1->setFocus();
}

void Form4::add()
{
    const QString title = QStringLiteral("Ошибка добавления абонента.");
    Subscriber s;
    s.FirstName = Text1->text();
    s.LastName = Text2->text();
    s.MobilePhone = Text3->text();
    s.Email = Text4->text();
    // Holds the four fields in the same order as on screen, for both checks.
    const QString fields[] = {s.FirstName, s.LastName, s.MobilePhone, s.Email};
    // The empty check runs over every field before the character check, so a form with an empty
    // field gets "Заполните все поля!" even if another field would also be refused.
    for (const QString& field : fields) {
        if (field.isEmpty()) {
            ShowMessage(QStringLiteral("Заполните все поля!"), title, MessageKind::Critical);
            return;
        }
    }
    for (const QString& field : fields) {
        // A field refused here is not written; the message names «|» and line breaks as the
        // reason.
        if (!Subscriber::fitsInField(field)) {
            ShowMessage(QStringLiteral("Абонент не добавлен: поля не могут содержать символ «|» "
                                       "и переводы строки."),
                        title, MessageKind::Critical);
            return;
        }
    }
    // AppendSubscriber is given only appDir, not an open book, and waits for the file at most
    // lockWait.
    const FileStatus status = AppendSubscriber(appDir, s, {windowkit::waitForFile, lockWait});
    // A cancelled add changes nothing and shows no message.
    if (status == FileStatus::Cancelled)
        return;
    if (status != FileStatus::Ok) {
        // For Damaged or MayBeDamaged the message leaves out the claim that the book was left
        // unchanged.
        const QString what = status == FileStatus::Damaged || status == FileStatus::MayBeDamaged
                                 ? QStringLiteral("Абонент не добавлен.")
                                 : QStringLiteral("Абонент не добавлен; адресная книга "
                                                  "оставлена без изменений.");
        ShowMessage(failureMessage(what, status), title, MessageKind::Critical);
        return;
    }
    ShowMessage(QStringLiteral("Абонент в адресную книгу успешно добавлен."),
                QStringLiteral("Запись данных"), MessageKind::Information);
    // Only a successful add clears the fields; after a failure the text stays, so the user can try
    // again.
    Text1->clear();
    Text2->clear();
    Text3->clear();
    Text4->clear();
    Text1->setFocus();   // ready for the next subscriber
}
