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
// creating it if need be, and returns true once they are written (and, for
// a file, on the disk). This is the one rule for writing a destination, on
// every system:
//
// - Replaced by a new file. The bytes go to a new file beside the
//   destination, in its folder, which is written out to the disk and only
//   then takes the destination's name. A reader sees the old file or the new
//   one, never a mix.
// - In place where the folder takes no new file. An existing regular file
//   that the process may read and write is overwritten where it stands, up
//   to 16 KiB: its old bytes are read first and put back when a write
//   fails, and its length is set last.
// - Refused at once, with nothing written: a path that is not valid UTF-16
//   or names no file (empty, ending in a separator), a folder, a
//   destination that the process may not write (though its folder would
//   take a new file), one whose folder cannot be reached, on POSIX systems
//   bytes past the process's file size limit (and, in place, an old file
//   past it, which could not be put back once cut), and anything that could make
//   the call wait: a FIFO, a socket, a pipe. Devices: on POSIX systems a
//   character or block device that takes the bytes without waiting is
//   written as any write to it would be, and one that would block is
//   refused; on Windows every device is refused by its name (NUL, CON,
//   COM1, the device namespace but for files on a drive or a volume).
// - What is kept. On POSIX systems an existing destination keeps its
//   permission bits, and its owner and group where the process may set
//   them; a new file gets 0666 less the umask; a symbolic link is followed
//   to the file it ends at (which need not exist yet), and that file is
//   replaced while the link keeps pointing at it. On Windows the new file
//   has a plain new file's attributes, and keeps neither. Other hard links
//   to the destination keep the old bytes, but for one written in place,
//   which they all see.
// - On false, a file destination holds what it held (or is not created),
//   with two exceptions: a write in place that failed past putting back
//   (the old bytes could not be restored, the close failed after the new
//   ones were written, or on POSIX systems the sync failed after an old
//   file longer than 16 KiB had been cut to its new length, past what was
//   kept of it), and on POSIX systems a folder that failed to sync
//   once the new file had its name (the new bytes are there, but the name
//   may not outlast a power loss).
// - What a kill or a crash leaves: the destination old or new (absent where
//   it was being created), and at worst one temporary of the writer's beside
//   it, ".encryption-PID-N.tmp", perhaps incomplete; a write in place may be
//   torn.
//
// How each system does it: the top of platform/posix/file_writer.cpp, and
// the top of platform/windows/file_system.cpp.
bool WriteFile(const WideString& path, const uint8_t* data, size_t size);

}  // namespace platform

#endif  // ENCRYPTION_PLATFORM_FILE_SYSTEM_H_
