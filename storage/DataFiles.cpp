/*
 * Clears the leftovers of the profile's saves first, then those of the address book.
 */
#include "storage/DataFiles.h"

#include "storage/AddressBookFile.h"
#include "storage/ProfileFile.h"

namespace storage {

void removeSaveLeftovers(const QString& appDir)
{
    textfiles::TextFile::removeLeftovers(ProfileFilePath(appDir));
    textfiles::TextFile::removeLeftovers(addressBookFilePath(appDir));
}

} // namespace storage
