// Who besides its owner may reach a file, as its access list says, in the
// terms of POSIX's group and others: the groups that take in every user of
// the machine. Users and Authenticated Users count as its group, and
// Everyone as both its group and others, since it takes them all in.

#ifndef ENCRYPTION_PLATFORM_WINDOWS_ACCESS_LIST_H_
#define ENCRYPTION_PLATFORM_WINDOWS_ACCESS_LIST_H_

#include <windows.h>

#include "platform/keys.h"

namespace platform {

// Sets |access|'s groupReads, groupWrites, othersRead and othersWrite from
// the access list |acl| (null: no list, so anyone may do anything), read
// as Windows reads it: in order, an entry that denies a right taking it
// away from those after it, entries only for what a folder's new files
// inherit left out. Adds the bits that say the same to |access->mode|
// (0644 for a file that Everyone may read), for the messages that show one.
void TellReach(const ACL* acl, FileAccess* access) noexcept;

}  // namespace platform

#endif  // ENCRYPTION_PLATFORM_WINDOWS_ACCESS_LIST_H_
