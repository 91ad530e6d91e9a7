// Loading a DLL with the Windows loader.

#include "platform/library_loader.h"

#include <windows.h>

#include <cstdio>

namespace platform {

std::string ProgramFolder() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  if (length == 0 || length >= sizeof path) return "";
  const std::string program(path, length);
  const size_t separator = program.find_last_of("\\/");
  return separator == std::string::npos ? "" : program.substr(0, separator + 1);
}

LoadedLibrary::LoadedLibrary(const char* path) noexcept : handle_(LoadLibraryA(path)) {
  if (handle_ != nullptr) return;
  const DWORD code = GetLastError();
  if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                     error_, sizeof error_, nullptr) == 0) {
    std::snprintf(error_, sizeof error_, "error %lu", static_cast<unsigned long>(code));
  }
}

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
