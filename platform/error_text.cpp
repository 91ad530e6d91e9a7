/*
 * Turns error numbers into words from one constant table, which both public functions share: one
 * searches it for a single number, the other hands the whole of it to the caller. The table is
 * fixed at compile time, so neither function needs set-up or a particular order of calls. Only
 * numbers absent from the table reach the C runtime.
 */
#include "platform/error_text.h"

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// Keyed by the symbolic constants, since their numbers differ between
// systems (MinGW's ELOOP is not Linux's). Where two constants share a
// number (ENOTSUP and EOPNOTSUPP, on Linux), the first entry answers for
// both, and both say the same.
constexpr ErrorWords kErrorWords[] = {
    {EPERM, "Operation not permitted"},
    {ENOENT, "No such file or directory"},
    {EINTR, "Interrupted system call"},
    {EIO, "Input/output error"},
    {ENXIO, "No such device or address"},
    {E2BIG, "Argument list too long"},
    {EBADF, "Bad file descriptor"},
    {ECHILD, "No child processes"},
    {EAGAIN, "Resource temporarily unavailable"},
    {ENOMEM, "Cannot allocate memory"},
    {EACCES, "Permission denied"},
    {EFAULT, "Bad address"},
    {EBUSY, "Device or resource busy"},
    {EEXIST, "File exists"},
    {EXDEV, "Invalid cross-device link"},
    {ENODEV, "No such device"},
    {ENOTDIR, "Not a directory"},
    {EISDIR, "Is a directory"},
    {EINVAL, "Invalid argument"},
    {ENFILE, "Too many open files in system"},
    {EMFILE, "Too many open files"},
    {ENOTTY, "Inappropriate ioctl for device"},
    {ETXTBSY, "Text file busy"},
    {EFBIG, "File too large"},
    {ENOSPC, "No space left on device"},
    {ESPIPE, "Illegal seek"},
    {EROFS, "Read-only file system"},
    {EMLINK, "Too many links"},
    {EPIPE, "Broken pipe"},
    {EDOM, "Numerical argument out of domain"},
    {ERANGE, "Numerical result out of range"},
    {EDEADLK, "Resource deadlock avoided"},
    {ENAMETOOLONG, "File name too long"},
    {ENOLCK, "No locks available"},
    {ENOSYS, "Function not implemented"},
    {ENOTEMPTY, "Directory not empty"},
    {ELOOP, "Too many levels of symbolic links"},
    {EILSEQ, "Invalid or incomplete multibyte or wide character"},
    {EOVERFLOW, "Value too large for defined data type"},
    {ENOTSUP, "Operation not supported"},
    {EOPNOTSUPP, "Operation not supported"},
    {ECANCELED, "Operation canceled"},
    {ETIMEDOUT, "Connection timed out"},
};

}  // namespace

const char* ErrorText(int error) noexcept {
  // A linear search in table order, so a number listed twice stops at its earlier entry; a switch
  // over the same constants would not compile where two of them are equal.
  for (const ErrorWords& words : kErrorWords) {
    if (words.error == error) return words.text;
  }
  // Zero has no entry, so it ends up here too. Unlike the table's literals, this text may be
  // overwritten by a later strerror call, so a caller that keeps it should copy it.
  return std::strerror(error);
}

// |count| must not be null, as it is written unconditionally. It counts entries, not distinct
// numbers: ENOTSUP and EOPNOTSUPP add two even where they are equal.
const ErrorWords* ErrorTable(size_t* count) noexcept {
  *count = sizeof kErrorWords / sizeof kErrorWords[0];
  // The array has static storage, so the pointer stays valid and is not the caller's to free.
  return kErrorWords;
}

}  // namespace platform
