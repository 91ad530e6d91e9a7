// Who besides its owner may reach a file, as its access list says, in the
// terms of POSIX's group and others: the groups that take in every user of
// the machine. Users and Authenticated Users count as its group, and
// Everyone as both its group and others, since it takes them all in. And
// the access list that lets the current user alone reach what is made
// with it.

#ifndef ENCRYPTION_PLATFORM_WINDOWS_ACCESS_LIST_H_
#define ENCRYPTION_PLATFORM_WINDOWS_ACCESS_LIST_H_

#include <windows.h>

#include <cstdint>
#include <vector>

#include "platform/keys.h"

namespace platform {

// Sets |access|'s groupReads, groupWrites, othersRead and othersWrite from
// the access list |acl| (null: no list, so anyone may do anything), read
// as Windows reads it: in order, an entry that denies a right taking it
// away from those after it, entries only for what a folder's new files
// inherit left out. Adds the bits that say the same to |access->mode|
// (0644 for a file that Everyone may read), for the messages that show one.
void TellReach(const ACL* acl, FileAccess* access) noexcept;

// A security descriptor whose access list names the current user alone,
// with full access, and takes nothing from where the object is made: a key
// file's, and the pipe's through which the command hands a key over.
class OwnerOnly {
 public:
  // False, with the system's error left for GetLastError, when the user
  // cannot be told; std::bad_alloc when memory runs out.
  bool Make();
  void* descriptor() { return &descriptor_; }

 private:
  std::vector<uint64_t> user_;
  std::vector<uint64_t> acl_;
  SECURITY_DESCRIPTOR descriptor_ = {};
};

}  // namespace platform

#endif  // ENCRYPTION_PLATFORM_WINDOWS_ACCESS_LIST_H_
