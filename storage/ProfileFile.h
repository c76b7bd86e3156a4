#pragma once

#include "textfiles/TextFile.h"

#include <QString>

namespace storage {

// The sender's profile: the five lines of "profile.kvd", in this order.
struct Profile {
    QString FirstName;
    QString LastName;
    QString MiddleName;
    QString Email;
    QString MobilePhone;

    bool operator==(const Profile&) const = default;
};

struct ProfileRead {
    // Short when the file ends before its fifth line; `profile` then holds the lines that
    // could be read and leaves the rest empty.
    textfiles::FileStatus status = textfiles::FileStatus::Ok;
    Profile profile;
    QByteArray bytes;   // the file as it was read
};

QString ProfileFilePath(const QString& appDir);

ProfileRead ReadProfile(const QString& appDir);
// Replaces the file whole with the five fields, each line ended by CR LF.
textfiles::FileStatus WriteProfile(const QString& appDir, const Profile& profile,
                                   QByteArray* written = nullptr);
// Writes the profile over a file that was `seen` as it was read; a file that another program
// changed since is left alone (Changed), a missing one is created. `seen` then receives the
// bytes written.
textfiles::FileStatus saveProfile(const QString& appDir, QByteArray& seen,
                                  const Profile& profile);
// Puts back the profile as it was before a save of it that was cut short, if there was one.
textfiles::TextFile::Recovery recoverProfile(const QString& appDir);
// Five empty lines: ten bytes.
textfiles::FileStatus CreateDefaultProfile(const QString& appDir);

} // namespace storage
