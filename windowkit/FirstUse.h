#pragma once

#include "windowkit/FileMessages.h"
#include "windowkit/WindowServices.h"

namespace windowkit {

// The first-use notice of a missing data file: `firstLine`, then that the program will create
// the file.
void showMissingFileNotice(const QString& firstLine);

// What the reading of a data file says when it fails.
struct DataFileFailures {
    QString notCreated;   // the file was missing and could not be created
    QString unreadable;   // it is there but could not be read as it should
    QString title;
};

// Reads a data file as its first use does: a missing file is announced by `notice`, created
// and read once more; a file that cannot be created or read is reported. The result carries
// the status of the last step.
template <typename Read, typename Notice, typename Create>
auto readAtFirstUse(Read read, Notice notice, Create create, const DataFileFailures& failures)
{
    auto result = read();
    if (result.status == textfiles::FileStatus::Missing) {
        notice();
        const textfiles::FileStatus created = create();
        if (created != textfiles::FileStatus::Ok) {
            ShowMessage(failureMessage(failures.notCreated, created), failures.title,
                        MessageKind::Critical);
            result.status = created;
            return result;
        }
        result = read();
    }
    if (result.status != textfiles::FileStatus::Ok)
        ShowMessage(failureMessage(failures.unreadable, result.status), failures.title,
                    MessageKind::Critical);
    return result;
}

} // namespace windowkit
