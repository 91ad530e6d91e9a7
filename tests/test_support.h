// Helpers shared by the tests on POSIX systems: those of bytes.h, a buffer
// that ends at an unmapped page, so that reading one byte past it faults,
// and files in a folder of the test's own.

#ifndef ENCRYPTION_TESTS_TEST_SUPPORT_H_
#define ENCRYPTION_TESTS_TEST_SUPPORT_H_

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "bytes.h"

// |size| bytes that end where an inaccessible page begins.
class GuardedBuffer {
 public:
  explicit GuardedBuffer(size_t size) : size_(size) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    span_ = (size + page - 1) / page * page + page;
    void* base = mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) std::abort();
    base_ = static_cast<uint8_t*>(base);
    if (mprotect(base_ + span_ - page, page, PROT_NONE) != 0) std::abort();
    data_ = base_ + span_ - page - size;
  }
  ~GuardedBuffer() { munmap(base_, span_); }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  size_t size_;
  size_t span_;
  uint8_t* base_;
  uint8_t* data_;
};

// A new, empty folder under /tmp for one test, removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    char pattern[] = "/tmp/encryption-test-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code error;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, error);
    std::filesystem::remove_all(path_, error);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline void WriteBytes(const std::filesystem::path& path, const Bytes& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

inline Bytes ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Tells whether a thread of this process sleeps in a futex: waits for a
// lock or a condition. From /proc/self/task/TID/syscall, whose path is made
// once, so that asking takes no lock of the allocator that the thread
// watched could be waiting for.
class ThreadWatch {
 public:
  explicit ThreadWatch(pid_t tid) : path_(SyscallFile(tid)) {}

  // Whether this system tells what a thread waits in.
  static bool Possible() {
    return access(SyscallFile(static_cast<pid_t>(syscall(SYS_gettid))).c_str(), R_OK) == 0;
  }

  bool SleepsInFutex() const {
    const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[64] = {};
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    return got > 0 && atol(text) == SYS_futex && text[0] != 'r';  // "running": in no call
  }

 private:
  static std::string SyscallFile(pid_t tid) {
    return "/proc/self/task/" + std::to_string(tid) + "/syscall";
  }

  std::string path_;
};

#endif  // ENCRYPTION_TESTS_TEST_SUPPORT_H_
