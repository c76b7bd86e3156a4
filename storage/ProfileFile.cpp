/*
 * Reads and writes the sender's profile as a five-line text file through TextFile, mapping lines
 * to Profile members in one fixed order that reading and writing share. saveProfile first puts
 * back any cut-short save of its own. It then compares the file's bytes with those last seen, and
 * writes only when they match or the file is gone, refreshing `seen` with what it wrote.
 */
#include "storage/ProfileFile.h"

#include <QDir>
#include <array>

namespace TextFile = textfiles::TextFile;
using textfiles::FileBytes;
using textfiles::FileStatus;
using textfiles::TextRead;

namespace storage {

namespace {

constexpr int lineCount = 5;

// Pointers in file line order; reading fills through them and writing lists from them, so this
// order alone fixes the file's format.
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
    result.bytes = file.bytes;
    const auto targets = fields(result.profile);
    for (int i = 0; i < lineCount && i < file.lines.size(); ++i)
        *targets[i] = file.lines.at(i);
    // Short replaces only Ok, so a failed read keeps its own status; a file of three lines leaves
    // Email and MobilePhone empty.
    if (result.status == FileStatus::Ok && file.lines.size() < lineCount)
        result.status = FileStatus::Short;
    return result;
}

FileStatus WriteProfile(const QString& appDir, const Profile& profile, QByteArray* written)
{
    // fields() takes a non-const Profile, hence the copy.
    Profile copy = profile;
    QStringList lines;
    for (const QString* field : fields(copy))
        lines.append(*field);
    return TextFile::write(ProfileFilePath(appDir), lines, written);
}

FileStatus saveProfile(const QString& appDir, QByteArray& seen, const Profile& profile)
{
    // This program's own write that was cut short is no change by another.
    if (recoverProfile(appDir) == TextFile::Recovery::Failed)
        return FileStatus::MayBeDamaged;
    const FileBytes now = TextFile::readBytes(ProfileFilePath(appDir));
    // A removed profile is no change to keep: writing creates it anew.
    if (now.status == FileStatus::Ok && now.bytes != seen)
        return FileStatus::Changed;
    if (now.status != FileStatus::Ok && now.status != FileStatus::Missing)
        return now.status;
    return WriteProfile(appDir, profile, &seen);
}

TextFile::Recovery recoverProfile(const QString& appDir)
{
    return TextFile::restoreInterrupted(ProfileFilePath(appDir));
}

FileStatus CreateDefaultProfile(const QString& appDir)
{
    return WriteProfile(appDir, Profile());
}

} // namespace storage
