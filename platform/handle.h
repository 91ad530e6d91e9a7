// An open file or folder of the operating system, and which file it is.

#ifndef ENCRYPTION_PLATFORM_HANDLE_H_
#define ENCRYPTION_PLATFORM_HANDLE_H_

#include <cstdint>

namespace platform {

// An open file or folder, closed when it goes. The system's own value is
// kept as an integer wide enough for any system's kind: a descriptor on
// POSIX systems, a HANDLE on Windows; -1 is none on both.
class Handle {
 public:
  using Native = intptr_t;
  static constexpr Native kNone = -1;

  Handle() = default;
  explicit Handle(Native native) : native_(native) {}
  ~Handle() { Reset(); }
  Handle(Handle&& other) noexcept : native_(other.native_) { other.native_ = kNone; }
  Handle& operator=(Handle&& other) noexcept;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  Native get() const { return native_; }
  bool valid() const { return native_ != kNone; }
  // Closes it (when open); it is none from then on.
  void Reset();
  // Lets go of it unclosed, for the caller to close; it is none from then on.
  Native Release() {
    const Native native = native_;
    native_ = kNone;
    return native;
  }

 private:
  Native native_ = kNone;
};

// Another handle on the file that |handle| has open; not valid when that fails.
Handle Duplicate(const Handle& handle);

// Which file a handle is, as the file system tells files apart: a folder
// reached twice, by any names, has one identity (a device and an inode on
// POSIX systems, a volume and a file index on Windows).
struct Identity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const Identity&) const = default;
};

// The identity of the open |handle|, or false with errno set.
bool IdentityOf(const Handle& handle, Identity* identity);

}  // namespace platform

#endif  // ENCRYPTION_PLATFORM_HANDLE_H_
