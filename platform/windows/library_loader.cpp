// Loading a DLL with the Windows loader, by its full path alone: never from
// the current folder or the folders of PATH, where a planted library of the
// same name would run. The library's own imports come from the system's
// folder.

#include "platform/library_loader.h"

#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/windows/paths.h"
#include "platform/windows/utf16.h"

namespace platform {

std::string ProgramFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return "";
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    if (path.size() >= 32768) return "";
    path.resize(path.size() * 2);
  }
  const size_t separator = path.find_last_of(L"\\/");
  return separator == std::wstring::npos ? "" : Utf8Of(path.substr(0, separator + 1));
}

namespace {

void* Load(const char* path) noexcept {
  try {
    std::wstring wide;
    if (!Utf16Of(path, &wide) || wide.empty()) {
      SetLastError(ERROR_INVALID_NAME);
      return nullptr;
    }
    if (wide.find_first_of(L"\\/") == std::wstring::npos) {
      // A file name alone: beside the program, or in the system's folder.
      return LoadLibraryExW(wide.c_str(), nullptr,
                            LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    }
    // A path: the file it names, its imports looked for beside it and in
    // the system's folder; the flags take a full path only.
    std::wstring full;
    if (const int error = FullPathOf(wide, &full)) {
      SetLastError(error == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_INVALID_NAME);
      return nullptr;
    }
    return LoadLibraryExW(full.c_str(), nullptr,
                          LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

}  // namespace

LoadedLibrary::LoadedLibrary(const char* path) noexcept : handle_(Load(path)) {
  if (handle_ != nullptr) return;
  const DWORD code = GetLastError();
  wchar_t message[256];
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                     message, sizeof message / sizeof message[0], nullptr);
  std::string text;
  try {
    text = Utf8Of(std::wstring_view(message, length));
  } catch (...) {
  }
  // The system's message ends its line itself.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  if (text.empty() || text.size() >= sizeof error_) {
    std::snprintf(error_, sizeof error_, "error %lu", static_cast<unsigned long>(code));
  } else {
    std::snprintf(error_, sizeof error_, "%s", text.c_str());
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
