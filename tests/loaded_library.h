// A fresh load of the shared library, with the key setting that a test
// gives it, reached through its exports as any caller reaches it.

#ifndef ENCRYPTION_TESTS_LOADED_LIBRARY_H_
#define ENCRYPTION_TESTS_LOADED_LIBRARY_H_

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "encryption.h"
#include "test_support.h"

using SealFunction = int32_t (*)(const uint8_t*, uint8_t*, int32_t);
using FileFunction = int32_t (*)(const char16_t*, const char16_t*);

// Sets the two key variables for its lifetime (nullopt: unset) and then puts
// back what was there.
class KeyEnvironment {
 public:
  KeyEnvironment(std::optional<std::string> key, std::optional<std::string> file) {
    for (const char* name : {"ENCRYPTION_KEY", "ENCRYPTION_KEY_FILE"}) {
      const char* value = getenv(name);
      saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
    Set("ENCRYPTION_KEY", key);
    Set("ENCRYPTION_KEY_FILE", file);
  }
  ~KeyEnvironment() {
    for (const auto& [name, value] : saved_) Set(name.c_str(), value);
  }

 private:
  static void Set(const char* name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

// A fresh load of the library: a copy under a new name, so that the loader
// runs its start-up again, with whatever the environment holds now. Unloading
// runs teardown; under LeakSanitizer a tool it failed to release shows as a
// leak, since the slot that held it is unmapped with the library.
class LoadedLibrary {
 public:
  LoadedLibrary() {
    // In a folder of its own, made new and writable by this user alone: in
    // the shared temporary folder itself, a name known in advance could be
    // planted first, as a link to write through or as a library to load.
    std::string folder = std::filesystem::temp_directory_path() / "libEncryption-test-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) {
      ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
      return;
    }
    const std::filesystem::path copy = std::filesystem::path(folder) / "libEncryption.so";
    std::filesystem::copy_file(ENCRYPTION_LIBRARY_PATH, copy);
    handle_ = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    std::filesystem::remove_all(folder);
    if (handle_ == nullptr) ADD_FAILURE() << dlerror();
    encrypt = reinterpret_cast<SealFunction>(Find("Encrypt"));
    decrypt = reinterpret_cast<SealFunction>(Find("Decrypt"));
    sealFile = reinterpret_cast<FileFunction>(Find("PEncryptFile"));
    openFile = reinterpret_cast<FileFunction>(Find("PDecryptFile"));
    app = static_cast<CEncryptionApp*>(Find("theTamselAesApp"));
  }
  ~LoadedLibrary() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  Bytes Seal(const Bytes& data) const {
    Bytes out(data.size() + 32, 0xa5);
    const int32_t sealed = encrypt(data.data(), out.data(), static_cast<int32_t>(data.size()));
    out.resize(sealed < 0 ? 0 : static_cast<size_t>(sealed));
    return out;
  }

  SealFunction encrypt = nullptr;
  SealFunction decrypt = nullptr;
  FileFunction sealFile = nullptr;
  FileFunction openFile = nullptr;
  CEncryptionApp* app = nullptr;

 private:
  void* Find(const char* name) {
    void* symbol = handle_ == nullptr ? nullptr : dlsym(handle_, name);
    if (symbol == nullptr) {
      ADD_FAILURE() << "no export " << name;
      std::abort();
    }
    return symbol;
  }
  void* handle_ = nullptr;
};

#endif  // ENCRYPTION_TESTS_LOADED_LIBRARY_H_
