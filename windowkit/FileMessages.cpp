/*
 * Turns a data file's FileStatus into the Russian reason shown to the user, and joins that reason
 * onto a caller's first line to form the program's error messages. It also tells the user, through
 * ShowMessage, what became of a save that was interrupted earlier, using the Recovery state that
 * TextFile reports. Every text here is what the user reads, so a change to a wording changes the
 * dialogs directly.
 */
#include "windowkit/FileMessages.h"

#include "windowkit/WindowServices.h"

#include <QDir>

using textfiles::FileStatus;
using Recovery = textfiles::TextFile::Recovery;

namespace windowkit {

QString describe(FileStatus status)
{
    // Every enumerator has a case. The return after the switch covers a value outside the
    // enumeration, which then gets an empty reason, as Ok does.
    switch (status) {
    case FileStatus::Ok:
        return {};
    case FileStatus::Missing:
        return QStringLiteral("файл не найден");
    case FileStatus::Unreadable:
        return QStringLiteral("файл не удается прочитать");
    case FileStatus::Short:
        return QStringLiteral("файл заканчивается раньше, чем должен");
    case FileStatus::Unwritable:
        return QStringLiteral("рабочая директория недоступна для записи или диск заполнен");
    case FileStatus::Unencodable:
        return QStringLiteral("текст содержит символы, которые нельзя сохранить в кодировке "
                              "Windows-1251");
    case FileStatus::Changed:
        return QStringLiteral("файл был изменен другой программой");
    case FileStatus::NotAFile:
        return QStringLiteral("на месте файла находится папка или другой объект, а не файл");
    case FileStatus::Locked:
        return QStringLiteral("файл сейчас записывает другая программа; попробуйте еще раз");
    case FileStatus::Damaged:
        return QStringLiteral("запись прервалась, и часть новой строки осталась в конце файла");
    // This differs from Damaged: the earlier content could not be put back at once, so the user is
    // told that it sits in the backup and comes back at the next open.
    case FileStatus::MayBeDamaged:
        return QStringLiteral("запись прервалась на середине, и вернуть файлу прежнее "
                              "содержимое сразу не удалось; оно сохранено в резервной копии "
                              "и будет восстановлено при следующем открытии");
    case FileStatus::TooLarge:
        return QStringLiteral("новое содержимое не помещается: на диске недостаточно места "
                              "или превышен допустимый размер файла");
    // The lock file is named here as the file's name with .lock added, in the working directory,
    // so that the user can find and remove it.
    case FileStatus::LockNotAFile:
        return QStringLiteral("на месте файла блокировки (имя файла с окончанием .lock в "
                              "рабочей директории) находится папка или другой объект; удалите "
                              "или переименуйте его");
    case FileStatus::StaleLock:
        return QStringLiteral("осталась блокировка от программы, которая уже завершилась, и ее "
                              "не удается удалить; удалите файл с окончанием .lock в рабочей "
                              "директории (для этого могут понадобиться права администратора)");
    case FileStatus::Cancelled:
        return QStringLiteral("программа завершает работу");
    case FileStatus::NotOwned:
        return QStringLiteral("файл принадлежит другому пользователю, а записи в нем должны "
                              "быть доступны только вам");
    }
    return {};
}

QString failureMessage(const QString& whatFailed, FileStatus status)
{
    // For example, whatFailed "Не удалось сохранить" with Missing gives that line, CR LF,
    // "Причина: файл не найден.". The full stop is added here, so no reason text ends with one.
    return whatFailed + QStringLiteral("\r\nПричина: ") + describe(status) + u'.';
}

void reportInterruptedSave(Recovery recovery, const QString& ofWhat, const QString& path)
{
    const QString title = QStringLiteral("Восстановление данных");
    // Both messages share one title. Restored is only information, because nothing was lost.
    if (recovery == Recovery::Restored) {
        ShowMessage(QStringLiteral("Прошлое сохранение %1 было прервано. Файл восстановлен в том "
                                   "виде, в каком он был до этого сохранения: ничего из "
                                   "сохраненного ранее не потеряно.")
                        .arg(ofWhat),
                    title, MessageKind::Information);
    } else if (recovery == Recovery::Failed) {
        // In the Failed case %1 takes `ofWhat` and %2 the backup's path from TextFile::backupOf in
        // native separators. Any other Recovery value shows nothing.
        ShowMessage(QStringLiteral("Прошлое сохранение %1 было прервано, и восстановить файл пока "
                                   "не удалось. Его прежнее содержимое хранится в файле %2; "
                                   "программа восстановит его при следующем открытии.")
                        .arg(ofWhat, QDir::toNativeSeparators(textfiles::TextFile::backupOf(path))),
                    title, MessageKind::Critical);
    }
}

} // namespace windowkit
