#include "ProfileFile.h"

#include <QDir>
#include <array>

namespace {

constexpr int lineCount = 5;

std::array<QString*, lineCount> fields(Profile& p)
{
    return {&p.FirstName, &p.LastName, &p.MiddleName, &p.Email, &p.MobilePhone};
}

} // namespace

QString ProfileFilePath(const QString& appDir)
{
    return QDir(appDir).filePath(QStringLiteral("profile.kvd"));
}

ProfileRead ReadProfile(const QString& appDir)
{
    const TextRead file = TextFile::read(ProfileFilePath(appDir));
    ProfileRead result;
    result.status = file.status;
    const auto targets = fields(result.profile);
    for (int i = 0; i < lineCount && i < file.lines.size(); ++i)
        *targets[i] = file.lines.at(i);
    if (result.status == FileStatus::Ok && file.lines.size() < lineCount)
        result.status = FileStatus::Short;
    return result;
}

FileStatus WriteProfile(const QString& appDir, const Profile& profile)
{
    Profile copy = profile;
    QStringList lines;
    for (const QString* field : fields(copy))
        lines.append(*field);
    return TextFile::write(ProfileFilePath(appDir), lines);
}

FileStatus CreateDefaultProfile(const QString& appDir)
{
    return WriteProfile(appDir, Profile());
}
