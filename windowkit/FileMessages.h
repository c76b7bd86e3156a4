#pragma once

#include "textfiles/TextFile.h"

#include <QString>

namespace windowkit {

// The reason a data file's operation failed, in the user's words.
QString describe(textfiles::FileStatus status);
// "<what failed>", CR LF, "Причина: <reason>.": the program's file error messages.
QString failureMessage(const QString& whatFailed, textfiles::FileStatus status);

} // namespace windowkit
