// Loading the library at run time, as its callers do: for the programs that
// time it from outside, and for the encryption command, which loads it only
// once it knows where the key comes from (the library itself never loads
// anything).

#ifndef ENCRYPTION_PLATFORM_LIBRARY_LOADER_H_
#define ENCRYPTION_PLATFORM_LIBRARY_LOADER_H_

#include <string>

namespace platform {

// The folder that holds the running program's file, links resolved, with
// the separator at its end ("/usr/bin/"); "" when the system does not tell.
std::string ProgramFolder();

class LoadedLibrary {
 public:
  // Loads the library at |path|, or by that file name alone where the
  // system looks for libraries; loaded() tells whether that worked, and
  // error() why not.
  explicit LoadedLibrary(const char* path) noexcept;
  ~LoadedLibrary();
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  bool loaded() const noexcept { return handle_ != nullptr; }

  // The system's account of why the library did not load ("" when it did).
  const char* error() const noexcept { return error_; }

  // The address of the export named |name| in the export table, or null.
  void* Find(const char* name) const noexcept;

 private:
  void* handle_;
  char error_[512] = {};
};

}  // namespace platform

#endif  // ENCRYPTION_PLATFORM_LIBRARY_LOADER_H_
