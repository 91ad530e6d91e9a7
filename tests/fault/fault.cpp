// The stand-ins of fault.h. Each counts its call, asks the armed rules
// whether to run a hook or to fail, and else makes the real call, found
// with dlsym(RTLD_NEXT): the next definition after this library's, which is
// the C library's, or a sanitizer's that passes on to it.

#include "fault.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

// Puts itself between a program and the C library for a set of file calls and getrandom, so that a
// chosen call can fail or have something happen just before it. Each exported function hands a
// Site to Enter, which counts the call, tries it against the shared rule list and gives back an
// error or 0. Rules arrive through Arm, also from ENCRYPTION_FAULT at load time, and last until
// Disarm. One mutex guards the list; the counts and the number of rules are atomics, so calls take
// no lock while nothing is armed.
#define FAULT_EXPORT __attribute__((visibility("default")))

namespace fault {
namespace {

struct Armed {
  Rule rule;
  int seen = 0;  // matching calls since it was armed
};

std::mutex& Lock() {
  static std::mutex* lock = new std::mutex;  // never destroyed: calls come until the very end
  return *lock;
}

// Built on first use, so a rule can be armed while libraries are still being loaded. Callers hold
// Lock() for as long as they use the list.
std::vector<Armed>& Rules() {
  static std::vector<Armed>* rules = new std::vector<Armed>;
  return *rules;
}

// Indexed by the value of Call, with kKinds as the size, so kKinds must come after every real
// kind.
std::atomic<int> counts[static_cast<int>(Call::kKinds)];
// The size of the rule list, written under the lock but read without it, which lets Enter return
// early.
std::atomic<int> armed{0};
// Set while this thread runs a hook: the hook's own calls then go straight through, neither
// counted nor matched, and cannot start it again. Other threads are still matched.
thread_local bool inHook = false;

// Whether the call's path, or the path of its open descriptor, holds |text|.
bool PathHolds(const Site& site, const std::string& text) {
  // The path is compared as the caller passed it; a relative one is not resolved against its
  // folder.
  if (site.path != nullptr) return strstr(site.path, text.c_str()) != nullptr;
  if (site.fd < 0) return false;
  char link[64], target[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", site.fd);
  const ssize_t length = readlink(link, target, sizeof target - 1);
  if (length < 0) return false;
  target[length] = '\0';
  return strstr(target, text.c_str()) != nullptr;
}

// The error to fail the call with, or 0 to make it. errno is kept.
int Enter(const Site& site) {
  if (inHook) return 0;
  // Counted before the early return, so Calls() also works with no rule armed.
  counts[static_cast<int>(site.call)].fetch_add(1);
  if (armed.load() == 0) return 0;
  const int saved = errno;
  // Copied out of the rule and run after the lock is released: a hook that called Arm or Disarm
  // under the lock would deadlock, as the mutex is not recursive.
  std::function<void(const Site&)> hook;
  int error = 0;
  bool fired = false;
  {
    const std::lock_guard<std::mutex> hold(Lock());
    for (Armed& rule : Rules()) {
      if (rule.rule.call != site.call) continue;
      // Every flag of the rule must be present in the call; a rule with flags 0 takes any call.
      if ((site.flags & rule.rule.flags) != rule.rule.flags) continue;
      if (!rule.rule.path.empty() && !PathHolds(site, rule.rule.path)) continue;
      // Counted even when an earlier rule has already fired, so that each rule keeps its own
      // tally. With two rules for write, nth 1 and nth 2, the first write fires the first rule and
      // brings both tallies to 1; the second write brings both to 2 and fires the second rule. An
      // nth of 0 fires on every match, and at most one rule fires per call.
      ++rule.seen;
      if (fired || (rule.rule.nth != 0 && rule.seen != rule.rule.nth)) continue;
      fired = true;
      hook = rule.rule.hook;
      // May be 0 for a rule that only has a hook; the real call is then made after it.
      error = rule.rule.error;
    }
  }
  if (hook) {
    inHook = true;
    hook(site);
    inHook = false;
  }
  // Matching and hooks may change errno, and a call that goes through should not show that to its
  // caller.
  errno = saved;
  return error;
}

template <typename Function>
Function Real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// The tally starts at 0 here, so calls made before arming do not count towards nth.
FAULT_EXPORT void Arm(Rule rule) {
  const std::lock_guard<std::mutex> hold(Lock());
  Rules().push_back({std::move(rule), 0});
  armed.store(static_cast<int>(Rules().size()));
}

// Resets the call counts as well as the rules. A hook that Enter has already copied out still
// runs.
FAULT_EXPORT void Disarm() {
  const std::lock_guard<std::mutex> hold(Lock());
  Rules().clear();
  armed.store(0);
  for (auto& count : counts) count.store(0);
}

// Includes calls that were made to fail, but not those made by a hook.
FAULT_EXPORT int Calls(Call call) {
  return counts[static_cast<int>(call)].load();
}

namespace {

// ENCRYPTION_FAULT, read once as the library is loaded.
const struct {
  const char* name;
  Call call;
} kCallNames[] = {
    {"syncfs", Call::kSyncfs},       {"fsync", Call::kFsync},   {"fdatasync", Call::kFdatasync},
    {"write", Call::kWrite},         {"pwrite", Call::kPwrite}, {"read", Call::kRead},
    {"pread", Call::kPread},         {"linkat", Call::kLinkat}, {"renameat", Call::kRenameat},
    {"renameat2", Call::kRenameat2}, {"open", Call::kOpen},     {"openat", Call::kOpenat},
    {"mkdirat", Call::kMkdirat},     {"fchmod", Call::kFchmod}, {"close", Call::kClose},
    {"getrandom", Call::kGetrandom},
};

const struct {
  const char* name;
  int error;
} kErrorNames[] = {
    {"EIO", EIO},     {"ENOSPC", ENOSPC}, {"EACCES", EACCES},         {"EPERM", EPERM},
    {"EROFS", EROFS}, {"EEXIST", EEXIST}, {"EOPNOTSUPP", EOPNOTSUPP}, {"EXDEV", EXDEV},
    {"EFBIG", EFBIG}, {"EINTR", EINTR},
};

// Uses _exit so that no exit handlers or static destructors run in a program that may not have
// started yet.
[[noreturn]] void BadSetting(const std::string& field) {
  fprintf(stderr, "ENCRYPTION_FAULT: cannot read \"%s\"\n", field.c_str());
  _exit(125);
}

// Empty parts are kept: "a,,b" gives "a", "" and "b", and an empty text gives one empty part.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(separator, start);
    // At the last part end is npos, and substr cuts the oversized length down to what is left.
    parts.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// "A>B" as its two paths.
std::pair<std::string, std::string> Pair(const std::string& field, const std::string& value) {
  // Splits at the first '>', so only the second path may contain one.
  const size_t mark = value.find('>');
  if (mark == std::string::npos) BadSetting(field);
  return {value.substr(0, mark), value.substr(mark + 1)};
}

// Turns one rule's text into a Rule: "call=write,nth=3,errno=ENOSPC" fails the third write.
// Signal, symlink and exchange fields add actions, run in the order written.
Rule ParseRule(const std::string& text) {
  // kKinds means that no call has been named yet; a rule still holding it at the end is refused.
  Rule rule{Call::kKinds, 1, 0, "", 0, {}};
  std::vector<std::function<void()>> actions;
  for (const std::string& field : Split(text, ',')) {
    const size_t equals = field.find('=');
    const std::string key = field.substr(0, equals);
    // A field without '=' is all key with an empty value, which is how "tmpfile" can be written.
    const std::string value = equals == std::string::npos ? "" : field.substr(equals + 1);
    if (key == "call") {
      for (const auto& known : kCallNames) {
        if (value == known.name) rule.call = known.call;
      }
      if (rule.call == Call::kKinds) BadSetting(field);
    } else if (key == "nth") {
      rule.nth = atoi(value.c_str());
    } else if (key == "errno") {
      // Takes a number or a known name: "28" stays 28, "ENOSPC" first reads as 0 and is then
      // replaced from the table, and an unknown name stays 0 and is refused.
      rule.error = atoi(value.c_str());
      for (const auto& known : kErrorNames) {
        if (value == known.name) rule.error = known.error;
      }
      if (rule.error <= 0) BadSetting(field);
    } else if (key == "path") {
      rule.path = value;
    } else if (key == "tmpfile") {
      // Only open and openat pass their flags to Enter, so with any other call such a rule never
      // matches.
      rule.flags |= O_TMPFILE;
    } else if (key == "signal") {
      const int number = atoi(value.c_str());
      // On the calling thread, whose handler has then run before the call
      // goes on: sent to the process, it could be taken by another thread
      // while this one went on for a while.
      actions.push_back([number] { raise(number); });
    } else if (key == "symlink") {
      const auto [target, at] = Pair(field, value);
      actions.push_back([target, at] { (void)!symlink(target.c_str(), at.c_str()); });
    } else if (key == "exchange") {
      const auto [a, b] = Pair(field, value);
      actions.push_back(
          [a, b] { (void)!renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE); });
    } else if (!field.empty()) {
      BadSetting(field);
    }
  }
  if (rule.call == Call::kKinds) BadSetting(text);
  if (!actions.empty()) {
    rule.hook = [actions](const Site&) {
      for (const auto& action : actions) action();
    };
  }
  return rule;
}

// Runs as the library is loaded, so with a preloaded library the rules are in place before main.
// Rules are separated by ';', and empty ones are skipped.
__attribute__((constructor)) void ReadEnvironment() {
  const char* setting = getenv("ENCRYPTION_FAULT");
  if (setting == nullptr) return;
  for (const std::string& text : Split(setting, ';')) {
    if (!text.empty()) Arm(ParseRule(text));
  }
}

}  // namespace
}  // namespace fault

using fault::Call;
using fault::Enter;
using fault::Real;

// Each stand-in: fail the call as armed (-1, errno set), else make it.
#define FAULT_ENTER(call, fd, path, flags)                \
  if (const int error = Enter({call, fd, path, flags})) { \
    errno = error;                                        \
    return -1;                                            \
  }

extern "C" {

FAULT_EXPORT int syncfs(int fd) noexcept {
  static const auto real = Real<int (*)(int)>("syncfs");
  FAULT_ENTER(Call::kSyncfs, fd, nullptr, 0)
  return real(fd);
}

FAULT_EXPORT int fsync(int fd) {
  static const auto real = Real<int (*)(int)>("fsync");
  FAULT_ENTER(Call::kFsync, fd, nullptr, 0)
  return real(fd);
}

FAULT_EXPORT int fdatasync(int fd) {
  static const auto real = Real<int (*)(int)>("fdatasync");
  FAULT_ENTER(Call::kFdatasync, fd, nullptr, 0)
  return real(fd);
}

FAULT_EXPORT ssize_t write(int fd, const void* data, size_t size) {
  static const auto real = Real<ssize_t (*)(int, const void*, size_t)>("write");
  // An armed failure returns before the real call, so no byte is written.
  FAULT_ENTER(Call::kWrite, fd, nullptr, 0)
  return real(fd, data, size);
}

FAULT_EXPORT ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
  static const auto real = Real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  FAULT_ENTER(Call::kPwrite, fd, nullptr, 0)
  return real(fd, data, size, offset);
}

FAULT_EXPORT ssize_t read(int fd, void* data, size_t size) {
  static const auto real = Real<ssize_t (*)(int, void*, size_t)>("read");
  FAULT_ENTER(Call::kRead, fd, nullptr, 0)
  return real(fd, data, size);
}

FAULT_EXPORT ssize_t pread(int fd, void* data, size_t size, off_t offset) {
  static const auto real = Real<ssize_t (*)(int, void*, size_t, off_t)>("pread");
  FAULT_ENTER(Call::kPread, fd, nullptr, 0)
  return real(fd, data, size, offset);
}

FAULT_EXPORT int linkat(int fromFolder, const char* from, int toFolder, const char* to,
                        int flags) noexcept {
  static const auto real = Real<int (*)(int, const char*, int, const char*, int)>("linkat");
  // Rules see the new name, not the source, and no descriptor; the two renames below do the same.
  FAULT_ENTER(Call::kLinkat, -1, to, 0)
  return real(fromFolder, from, toFolder, to, flags);
}

FAULT_EXPORT int renameat(int fromFolder, const char* from, int toFolder, const char* to) noexcept {
  static const auto real = Real<int (*)(int, const char*, int, const char*)>("renameat");
  FAULT_ENTER(Call::kRenameat, -1, to, 0)
  return real(fromFolder, from, toFolder, to);
}

FAULT_EXPORT int renameat2(int fromFolder, const char* from, int toFolder, const char* to,
                           unsigned int flags) noexcept {
  static const auto real =
      Real<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
  FAULT_ENTER(Call::kRenameat2, -1, to, 0)
  return real(fromFolder, from, toFolder, to, flags);
}

FAULT_EXPORT int open(const char* path, int flags, ...) {
  static const auto real = Real<int (*)(const char*, int, ...)>("open");
  mode_t mode = 0;
  // The mode argument exists only with these flags, and reading it otherwise is undefined.
  // O_TMPFILE includes the O_DIRECTORY bit, so the whole mask is compared; a plain directory open
  // must not count.
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, int));
    va_end(arguments);
  }
  FAULT_ENTER(Call::kOpen, -1, path, flags)
  return real(path, flags, mode);
}

FAULT_EXPORT int openat(int folder, const char* path, int flags, ...) {
  static const auto real = Real<int (*)(int, const char*, int, ...)>("openat");
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, int));
    va_end(arguments);
  }
  FAULT_ENTER(Call::kOpenat, -1, path, flags)
  return real(folder, path, flags, mode);
}

FAULT_EXPORT int mkdirat(int folder, const char* path, mode_t mode) noexcept {
  static const auto real = Real<int (*)(int, const char*, mode_t)>("mkdirat");
  FAULT_ENTER(Call::kMkdirat, -1, path, 0)
  return real(folder, path, mode);
}

FAULT_EXPORT int fchmod(int fd, mode_t mode) noexcept {
  static const auto real = Real<int (*)(int, mode_t)>("fchmod");
  FAULT_ENTER(Call::kFchmod, fd, nullptr, 0)
  return real(fd, mode);
}

// The descriptor is gone whether or not the close fails: Linux releases it
// before it reports a late write error, and a caller must not close it again.
FAULT_EXPORT int close(int fd) {
  static const auto real = Real<int (*)(int)>("close");
  // Enter comes before the real close, while /proc can still tell the descriptor's path.
  // FAULT_ENTER would return early and leave the descriptor open.
  const int error = Enter({Call::kClose, fd, nullptr, 0});
  const int result = real(fd);
  if (error != 0) {
    errno = error;
    return -1;
  }
  return result;
}

FAULT_EXPORT ssize_t getrandom(void* bytes, size_t size, unsigned int flags) {
  static const auto real = Real<ssize_t (*)(void*, size_t, unsigned int)>("getrandom");
  // With neither path nor descriptor, a rule that names a path never matches this call.
  FAULT_ENTER(Call::kGetrandom, -1, nullptr, 0)
  return real(bytes, size, flags);
}

}  // extern "C"
