// Loading a shared library with the dynamic linker.

#include "platform/library_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>

namespace platform {

std::string ProgramFolder() {
  // Where the system has it: Linux names the program's file here.
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  if (length <= 0 || static_cast<size_t>(length) >= sizeof path) return "";
  const std::string program(path, static_cast<size_t>(length));
  const size_t slash = program.rfind('/');
  return slash == std::string::npos ? "" : program.substr(0, slash + 1);
}

LoadedLibrary::LoadedLibrary(const char* path) noexcept
    : handle_(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
  if (handle_ != nullptr) return;
  const char* why = dlerror();
  std::snprintf(error_, sizeof error_, "%s", why != nullptr ? why : "unknown error");
}

LoadedLibrary::~LoadedLibrary() {
  if (handle_ != nullptr) dlclose(handle_);
}

void* LoadedLibrary::Find(const char* name) const noexcept {
  return handle_ != nullptr ? dlsym(handle_, name) : nullptr;
}

}  // namespace platform
