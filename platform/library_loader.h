// Loading the library at run time, as its callers do: for the programs that
// time it from outside (the library itself never loads anything).

#ifndef ENCRYPTION_PLATFORM_LIBRARY_LOADER_H_
#define ENCRYPTION_PLATFORM_LIBRARY_LOADER_H_

namespace platform {

class LoadedLibrary {
 public:
  // Loads the library at |path|; loaded() tells whether that worked.
  explicit LoadedLibrary(const char* path) noexcept;
  ~LoadedLibrary();
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  bool loaded() const noexcept { return handle_ != nullptr; }

  // The address of the export named |name| in the export table, or null.
  void* Find(const char* name) const noexcept;

 private:
  void* handle_;
};

}  // namespace platform

#endif  // ENCRYPTION_PLATFORM_LIBRARY_LOADER_H_
