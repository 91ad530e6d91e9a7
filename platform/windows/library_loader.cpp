// Loading a DLL with the Windows loader.

#include "platform/library_loader.h"

#include <windows.h>

namespace platform {

LoadedLibrary::LoadedLibrary(const char* path) noexcept : handle_(LoadLibraryA(path)) {}

LoadedLibrary::~LoadedLibrary() {
  if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
}

void* LoadedLibrary::Find(const char* name) const noexcept {
  if (handle_ == nullptr) return nullptr;
  // Through void (*)(), the type that casts to every other function type.
  return reinterpret_cast<void*>(
      reinterpret_cast<void (*)()>(GetProcAddress(static_cast<HMODULE>(handle_), name)));
}

}  // namespace platform
