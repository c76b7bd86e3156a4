#pragma once

#include "storage/ProfileFile.h"

void ProfileMissingNotice();

// Reads the profile, once a save of it that was cut short is put back (and the user told). A
// missing file is announced, created with five empty lines and read
// once more. A file that cannot be read as five lines is reported and left as it is: what
// could be read is returned, the rest empty, with the status of the reading.
storage::ProfileRead LoadProfile(const QString& appDir);
