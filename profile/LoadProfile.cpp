/*
 * Loads the profile for the profile window, handing the missing-file notice and the profile's own
 * messages to the shared first-use reader.
 */
#include "profile/LoadProfile.h"

#include "windowkit/FirstUse.h"

using storage::CreateDefaultProfile;
using storage::ProfileRead;
using storage::ProfileFilePath;
using storage::ReadProfile;
using storage::recoverProfile;
using windowkit::readAtFirstUse;
using windowkit::reportInterruptedSave;
using windowkit::showMissingFileNotice;

void ProfileMissingNotice()
{
    showMissingFileNotice(QStringLiteral("Файл профайла не найден."));
}

ProfileRead LoadProfile(const QString& appDir)
{
    // The path is passed so the report can name the file.
    reportInterruptedSave(recoverProfile(appDir), QStringLiteral("профайла"),
                          ProfileFilePath(appDir));
    // The texts given are, in order, the creation failure, the unreadable-file message and the
    // title for both.
    return readAtFirstUse([&] { return ReadProfile(appDir); }, &ProfileMissingNotice,
                          [&] { return CreateDefaultProfile(appDir); },
                          {QStringLiteral("Не удалось создать файл профайла."),
                           QStringLiteral("Файл профайла не удается прочитать; он оставлен без "
                                          "изменений."),
                           QStringLiteral("Ошибка профайла")});
}
