// Whole-file reading and writing for the file operations, by wide path.
//
// A path is NUL-terminated UTF-16; the platform turns it into the operating
// system's own file name. A path that is not valid UTF-16 (an unpaired
// surrogate) names no file: every operation fails on it. Bytes are read and
// written exactly as they are, and no file stays open after a call returns.

#ifndef ENCRYPTION_PLATFORM_FILE_SYSTEM_H_
#define ENCRYPTION_PLATFORM_FILE_SYSTEM_H_

#include <cstddef>
#include <cstdint>

#include "platform/wide_string.h"

namespace platform {

// PathExists tells whether |path| names an existing file or directory.
bool PathExists(const WideString& path);

// How reading a whole file went: for ReadFile here, ReadSmallFile
// (platform/settings.h) and the read loop under both (platform/read_loop.h),
// which gives only kRead, kFailed and kTooLarge.
enum class ReadStatus {
  kRead,        // the whole file is in the buffer
  kCannotOpen,  // no such file, no access, not a valid name
  kNotRegular,  // a folder, a pipe, a device: refused, never read or waited on
  kFailed,      // a read failed part way
  kTooLarge,    // the file holds more than the buffer's capacity
};

// ReadFile reads the whole regular file at |path| into |buffer| and sets
// |*size|. Other kinds (folders, pipes, devices) are refused without waiting
// on them (kNotRegular). On any result but kRead, |buffer| may hold part of
// the file.
ReadStatus ReadFile(const WideString& path, uint8_t* buffer, size_t capacity, size_t* size);

// WriteFile makes the file at |path| hold exactly the |size| bytes at |data|,
// creating it if need be, and returns false when it cannot be done.
//
// The destination is replaced whole or not at all: on false it keeps what
// it held (or is not created), and a crash or a kill leaves it old or new.
// The one exception is a destination written in place because its folder
// takes no new file: a failed write there puts the old bytes back, but a
// crash in the midst may tear it. The new bytes are on the disk before the
// new file takes the destination's name. A destination that the process may
// not write is left alone, and one that cannot be written without waiting
// (a FIFO, a socket, a device that would block) is refused at once. On POSIX
// systems an existing destination keeps its permission bits (and its owner
// and group, where the process may set them), and a symbolic link keeps
// pointing where it did while its target is replaced; on Windows the new
// file keeps neither. Other hard links to the destination keep the old
// bytes, but for one written in place. How each system does it, and what a kill may leave beside
// the destination: platform/posix/file_writer.h, and the top of platform/windows/file_system.cpp.
bool WriteFile(const WideString& path, const uint8_t* data, size_t size);

}  // namespace platform

#endif  // ENCRYPTION_PLATFORM_FILE_SYSTEM_H_
