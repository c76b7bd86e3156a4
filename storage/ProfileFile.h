#pragma once

#include "TextFile.h"

#include <QString>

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
    FileStatus status = FileStatus::Ok;
    Profile profile;
};

QString ProfileFilePath(const QString& appDir);

ProfileRead ReadProfile(const QString& appDir);
// Replaces the file whole with the five fields, each line ended by CR LF.
FileStatus WriteProfile(const QString& appDir, const Profile& profile);
// Five empty lines: ten bytes.
FileStatus CreateDefaultProfile(const QString& appDir);
