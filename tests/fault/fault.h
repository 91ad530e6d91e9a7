// Failures and races on demand, for the tests on POSIX systems: a shared
// library that stands in for some of the C library's calls and passes each
// on to the real one (dlsym(RTLD_NEXT)), but for the calls a test has armed.
//
// In a test program that links it, Arm() sets a rule: the Nth call of a
// kind (counted from 1 since the rule was armed, among the calls that match
// its path and flags) runs a hook first, and fails with an error number in
// place of the real call. Into a child such as the encryption command, it
// is loaded with LD_PRELOAD and reads its rules, once, from the environment
// variable ENCRYPTION_FAULT: rules parted by ';', each a list of fields
// parted by ',':
//
//   call=NAME     fsync, syncfs, fdatasync, write, pwrite, read, pread,
//                 linkat, renameat, renameat2, open, openat, mkdirat, fchmod,
//                 close, getrandom
//   nth=N         the Nth matching call (1 by default; 0: every one)
//   errno=E       fail it with E (a number, or EIO, ENOSPC, EACCES, EPERM,
//                 EROFS, EEXIST, EOPNOTSUPP, EXDEV, EFBIG, EINTR); none: the
//                 real call. A failed close still closes the descriptor, as
//                 Linux's does (a file system that reports late fails it
//                 with EIO).
//   path=TEXT     only calls whose path (the new name, for linkat and the
//                 renames; the open file, for calls on a descriptor) holds TEXT
//   tmpfile       only opens with O_TMPFILE
//   signal=S      first raise signal S on the calling thread (9 for
//                 SIGKILL, 2 for SIGINT): a handler has run before the call
//   symlink=T>P   first make a symbolic link at P that points to T
//   exchange=A>B  first swap the paths A and B (renameat2 RENAME_EXCHANGE)
//
// Thread-safe: rules and counts are kept under a lock, and calls made by a
// hook itself go straight to the real ones.

#ifndef ENCRYPTION_TESTS_FAULT_FAULT_H_
#define ENCRYPTION_TESTS_FAULT_FAULT_H_

#include <functional>
#include <string>

namespace fault {

enum class Call {
  kSyncfs,
  kFsync,
  kFdatasync,
  kWrite,
  kPwrite,
  kRead,
  kPread,
  kLinkat,
  kRenameat,
  kRenameat2,
  kOpen,
  kOpenat,
  kMkdirat,
  kFchmod,
  kClose,
  kGetrandom,
  kKinds,
};

// One call, as a hook sees it.
struct Site {
  Call call;
  int fd;            // the descriptor, for calls on one; else -1
  const char* path;  // the path (the new name for linkat and the renames); else nullptr
  int flags;         // the open flags, for the opens; else 0
};

struct Rule {
  Call call;
  int nth = 1;                            // the Nth matching call; 0: every one
  int error = 0;                          // nonzero: fail the call with it, not making it
  std::string path;                       // non-empty: only calls whose path holds it
  int flags = 0;                          // only opens whose flags hold all of these
  std::function<void(const Site&)> hook;  // run before the call, or before it fails
};

// Adds a rule. Its count starts at zero.
void Arm(Rule rule);

// Drops every rule, and sets every count of Calls() to zero.
void Disarm();

// How many calls of |call| the process made since the last Disarm() (not
// counting those made by hooks).
int Calls(Call call);

}  // namespace fault

#endif  // ENCRYPTION_TESTS_FAULT_FAULT_H_
