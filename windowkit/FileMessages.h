#pragma once

#include "textfiles/TextFile.h"

#include <QString>

namespace windowkit {

// The reason a data file's operation failed, in the user's words.
QString describe(textfiles::FileStatus status);
// "<what failed>", CR LF, "Причина: <reason>.": the program's file error messages.
QString failureMessage(const QString& whatFailed, textfiles::FileStatus status);
// Tells the user what became of a save of the file at `path` that was cut short, if there was
// one; `ofWhat` names the file ("адресной книги").
void reportInterruptedSave(textfiles::TextFile::Recovery recovery, const QString& ofWhat,
                           const QString& path);

} // namespace windowkit
