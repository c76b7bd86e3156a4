#include "Form2.h"

#include "Controls.h"
#include "Forms.h"
#include "Icons.h"
#include "LabelButton.h"
#include "LoadProfile.h"
#include "Units.h"
#include "WindowServices.h"

#include <QGroupBox>
#include <QLineEdit>

Form2::Form2(Forms& forms, const QString& appDir)
    : Form(secondaryWindow)
    , forms(forms)
    , appDir(appDir)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Профайл пользователя Quorvel"));
    setWindowIcon(Icons::penOnCard());
    resize(Units::px(4515), Units::px(2895));

    QWidget* frame = Controls::frame(this, QStringLiteral("Frame1"),
                                     QStringLiteral("Ваши персональные данные"),
                                     QRect(60, 120, 4395, 2655));

    // On screen the last name stands above the first name; each field keeps its line number.
    Text2 = Controls::field(frame, QStringLiteral("Text2"), QRect(1860, 360, 2415, 315));
    Text1 = Controls::field(frame, QStringLiteral("Text1"), QRect(1860, 720, 2415, 315));
    Text3 = Controls::field(frame, QStringLiteral("Text3"), QRect(1860, 1080, 2415, 315));
    Text4 = Controls::field(frame, QStringLiteral("Text4"), QRect(1860, 1440, 2415, 315));
    Text5 = Controls::field(frame, QStringLiteral("Text5"), QRect(1860, 1800, 2415, 315));
    Controls::label(frame, QStringLiteral("Label2"), QStringLiteral("Фамилия"), 120, 420,
                    0x00C00000);
    Controls::label(frame, QStringLiteral("Label1"), QStringLiteral("Имя"), 120, 780,
                    0x00C00000);
    Controls::label(frame, QStringLiteral("Label3"), QStringLiteral("Отчество"), 120, 1140,
                    0x00C00000);
    Controls::label(frame, QStringLiteral("Label4"), QStringLiteral("E-mail"), 120, 1500,
                    0x00C00000);
    Controls::label(frame, QStringLiteral("Label5"), QStringLiteral("Сотовый телефон"), 120, 1860,
                    0x00C00000);

    Label6 = new LabelButton(frame, QStringLiteral("Label6"), QStringLiteral("внести изменения"),
                             QRect(120, 2280, 1995, 255));
    Label7 = new LabelButton(frame, QStringLiteral("Label7"), QStringLiteral("закрыть форму"),
                             QRect(2280, 2280, 1995, 255));
    connect(Label6, &LabelButton::clicked, this, &Form2::save);
    connect(Label7, &LabelButton::clicked, this, &Form::unload);

    setTabOrder(Text2, Text1);
    setTabOrder(Text1, Text3);
    setTabOrder(Text3, Text4);
    setTabOrder(Text4, Text5);
    Text2->setFocus();

    const Profile profile = LoadProfile(appDir);
    Text1->setText(profile.FirstName);
    Text2->setText(profile.LastName);
    Text3->setText(profile.MiddleName);
    Text4->setText(profile.Email);
    Text5->setText(profile.MobilePhone);

    centreOver(forms.loaded(FormId::Form1));
}

void Form2::save()
{
    const Profile profile{Text1->text(), Text2->text(), Text3->text(), Text4->text(),
                          Text5->text()};
    const FileStatus status = WriteProfile(appDir, profile);
    if (status != FileStatus::Ok) {
        ShowMessage(failureMessage(QStringLiteral("Профайл не сохранен; файл профайла оставлен "
                                                  "без изменений."),
                                   status),
                    QStringLiteral("Ошибка профайла"), MessageKind::Critical);
        return;
    }
    Label6->setText(QStringLiteral("изменения внесены"));
    Label6->setEnabled(false);
}

void Form2::onUnload()
{
    forms.refresh(FormId::Form1);
}
