/*
 * The profile window: five captioned fields in a frame, filled at construction from the profile
 * file, and two label buttons, one saving and one closing. Loading keeps the file's bytes and,
 * when the file could not be read, why; save then refuses to write, and otherwise hands
 * saveProfile those bytes with the five lines. Lines too long to edit are kept aside and saved
 * unchanged through line().
 */
#include "profile/Form2.h"

#include "profile/LoadProfile.h"
#include "windowkit/Announce.h"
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
using storage::Profile;
using storage::ProfileRead;
using storage::saveProfile;
using textfiles::FileStatus;
using windowkit::Form;
using windowkit::LabelButton;
using windowkit::MessageKind;
using windowkit::ShowMessage;
using windowkit::announce;
using windowkit::failureMessage;

Form2::Form2(const QString& appDir)
    : Form(QStringLiteral("Form2"), QStringLiteral("Профайл пользователя Quorvel"),
           Icons::penOnCard(), secondaryWindow)
    , appDir(appDir)
{
    resize(Units::px(4515), Units::px(2895));

    QWidget* frame = Controls::frame(this, QStringLiteral("Frame1"),
                                     QStringLiteral("Ваши персональные данные"),
                                     QRect(60, 120, 4395, 2655));

    // On screen the last name stands above the first name; each field keeps its line number.
    const struct {
        QLineEdit** field;
        int n;
        const char16_t* caption;
    } rows[] = {{&Text2, 2, u"Фамилия"},
                {&Text1, 1, u"Имя"},
                {&Text3, 3, u"Отчество"},
                {&Text4, 4, u"E-mail"},
                {&Text5, 5, u"Сотовый телефон"}};
    QWidget* previous = nullptr;
    // Rows go in screen order, so the tops run 360, 720 … 1800, and the Tab order chained here is
    // last name, first name, middle name, e-mail, phone.
    for (int i = 0; i < 5; ++i) {
        QLineEdit* field = Controls::captionedField(frame, rows[i].n,
                                                    QString::fromUtf16(rows[i].caption),
                                                    360 + 360 * i, 1860, 2415);
        *rows[i].field = field;
        if (previous)
            setTabOrder(previous, field);
        previous = field;
    }

    Label6 = new LabelButton(frame, QStringLiteral("Label6"), QStringLiteral("внести изменения"),
                             QRect(120, 2280, 1995, 255));
    Label7 = new LabelButton(frame, QStringLiteral("Label7"), QStringLiteral("закрыть форму"),
                             QRect(2280, 2280, 1995, 255));
    connect(Label6, &LabelButton::clicked, this, &Form2::save);
    connect(Label7, &LabelButton::clicked, this, &Form::unload);
    // Ctrl+S saves until the save label is done, Esc closes.
    Label6->addKeys({QKeySequence(Qt::CTRL | Qt::Key_S)});
    Label7->addKeys({QKeySequence(Qt::Key_Escape)});

    // The focus starts on the topmost field, the last name.
    Text2->setFocus();

    // Loading may show its own notices while the window is being built; its status decides whether
    // save is allowed.
    const ProfileRead loaded = LoadProfile(appDir);
    // A profile that is there but could not be read must never be saved over.
    if (loaded.status == FileStatus::Unreadable || loaded.status == FileStatus::NotAFile)
        unreadProfile = loaded.status;
    profileSeen = loaded.bytes;
    const Profile& profile = loaded.profile;
    // Each field paired with the profile line it shows; this pairing must agree with the order in
    // which save builds the Profile.
    const std::pair<QLineEdit*, QString> lines[] = {{Text1, profile.FirstName},
                                                    {Text2, profile.LastName},
                                                    {Text3, profile.MiddleName},
                                                    {Text4, profile.Email},
                                                    {Text5, profile.MobilePhone}};
    for (const auto& [field, line] : lines) {
        // %L1 writes the length with the locale's digit grouping, so 12345 appears with a group
        // separator.
        const QString tip = QStringLiteral("Эта строка профайла слишком длинная для "
                                           "редактирования (%L1 символов): она не показана и "
                                           "сохраняется без изменений.")
                                .arg(line.size());
        // When the line cannot be shown for editing, the field is locked and the line is kept
        // aside, so what is saved is what was read.
        if (!Controls::showEditable(field, line,
                                    QStringLiteral("слишком длинная строка"), tip)) {
            field->setReadOnly(true);
            keptLines.insert(field, line);
        }
    }
}

QString Form2::line(const QLineEdit* field) const
{
    // A kept line wins over whatever the locked field shows.
    return keptLines.contains(field) ? keptLines.value(field) : field->text();
}

void Form2::save()
{
    // Checked before anything is written, so an unreadable file keeps its bytes.
    if (unreadProfile) {
        ShowMessage(failureMessage(QStringLiteral("Профайл не сохранен: файл профайла не удалось "
                                                  "прочитать при открытии окна, и он оставлен "
                                                  "без изменений."),
                                   *unreadProfile),
                    QStringLiteral("Ошибка профайла"), MessageKind::Critical);
        return;
    }
    // The aggregate's order is first, last and middle name, e-mail, phone: the Text1 to Text5
    // numbering, not the screen order.
    const Profile profile{line(Text1), line(Text2), line(Text3), line(Text4), line(Text5)};
    const FileStatus status = saveProfile(appDir, profileSeen, profile);
    if (status != FileStatus::Ok) {
        // Only a save that may have damaged the file drops the claim that the file was left
        // unchanged.
        const QString what = status == FileStatus::MayBeDamaged
                                 ? QStringLiteral("Профайл не сохранен.")
                                 : QStringLiteral("Профайл не сохранен; файл профайла оставлен "
                                                  "без изменений.");
        // Only the Changed status, where the file differs from what this window read, adds the
        // advice to reopen the window.
        const QString advice = status == FileStatus::Changed
                                   ? QStringLiteral(" Чтобы увидеть его, закройте окно профайла "
                                                    "и откройте его снова.")
                                   : QString();
        ShowMessage(failureMessage(what, status) + advice, QStringLiteral("Ошибка профайла"),
                    MessageKind::Critical);
        return;
    }
    // The label is renamed before its text is spoken, so the screen reader hears the result and
    // not the old caption.
    Label6->setText(QStringLiteral("изменения внесены"));
    // Disabled to the eye and to a screen reader, yet still in the Tab chain.
    Label6->makeInert();
    announce(this, Label6->text());
}
