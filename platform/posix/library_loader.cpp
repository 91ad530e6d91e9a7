// Loading a shared library with the dynamic linker.

#include "platform/library_loader.h"

#include <dlfcn.h>

namespace platform {

LoadedLibrary::LoadedLibrary(const char* path) noexcept
    : handle_(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}

LoadedLibrary::~LoadedLibrary() {
  if (handle_ != nullptr) dlclose(handle_);
}

void* LoadedLibrary::Find(const char* name) const noexcept {
  return handle_ != nullptr ? dlsym(handle_, name) : nullptr;
}

}  // namespace platform
