#pragma once

#include "TextFile.h"

#include <QString>

// The reason a data file's operation failed, in the user's words.
QString describe(FileStatus status);
// "<what failed>", CR LF, "Причина: <reason>.": the program's file error messages.
QString failureMessage(const QString& whatFailed, FileStatus status);
