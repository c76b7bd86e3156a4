#include "LoadProfile.h"

#include "WindowServices.h"

namespace {

const QString errorTitle = QStringLiteral("Ошибка профайла");

ProfileRead reported(const ProfileRead& read)
{
    if (read.status != FileStatus::Ok) {
        ShowMessage(failureMessage(QStringLiteral("Файл профайла не удается прочитать; он "
                                                  "оставлен без изменений."),
                                   read.status),
                    errorTitle, MessageKind::Critical);
    }
    return read;
}

} // namespace

void ProfileMissingNotice()
{
    ShowMessage(QStringLiteral("Файл профайла не найден.\r\nПрограмма создаст вышеуказанный "
                               "файл по умолчанию в Вашу рабочую директорию."),
                QStringLiteral("Первая загрузка Quorvel"), MessageKind::Information);
}

ProfileRead LoadProfile(const QString& appDir)
{
    const ProfileRead first = ReadProfile(appDir);
    if (first.status != FileStatus::Missing)
        return reported(first);

    ProfileMissingNotice();
    const FileStatus created = CreateDefaultProfile(appDir);
    if (created != FileStatus::Ok) {
        ShowMessage(failureMessage(QStringLiteral("Не удалось создать файл профайла."), created),
                    errorTitle, MessageKind::Critical);
        return {created, Profile()};
    }
    return reported(ReadProfile(appDir));
}
