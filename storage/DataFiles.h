#pragma once

#include <QString>

namespace storage {

// Removes what saves of the profile and the address book that were cut short left behind in
// `appDir` (and in this user's data folder): only such files of this user's.
void removeSaveLeftovers(const QString& appDir);

} // namespace storage
