#include "profile/LoadProfile.h"

#include "windowkit/FirstUse.h"

using storage::CreateDefaultProfile;
using storage::ProfileRead;
using storage::ReadProfile;
using windowkit::readAtFirstUse;
using windowkit::showMissingFileNotice;

void ProfileMissingNotice()
{
    showMissingFileNotice(QStringLiteral("Файл профайла не найден."));
}

ProfileRead LoadProfile(const QString& appDir)
{
    return readAtFirstUse([&] { return ReadProfile(appDir); }, &ProfileMissingNotice,
                          [&] { return CreateDefaultProfile(appDir); },
                          {QStringLiteral("Не удалось создать файл профайла."),
                           QStringLiteral("Файл профайла не удается прочитать; он оставлен без "
                                          "изменений."),
                           QStringLiteral("Ошибка профайла")});
}
