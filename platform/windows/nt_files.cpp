#include "platform/windows/nt_files.h"

#include <errno.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/windows/errors.h"

extern "C" NTSTATUS NTAPI NtQueryFullAttributesFile(POBJECT_ATTRIBUTES attributes,
                                                    PFILE_NETWORK_OPEN_INFORMATION info);
extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE folder, HANDLE event, PVOID routine,
                                               PVOID context, PIO_STATUS_BLOCK io, PVOID entries,
                                               ULONG length, FILE_INFORMATION_CLASS kind,
                                               BOOLEAN single, PUNICODE_STRING mask,
                                               BOOLEAN restart);

namespace platform {

namespace {

constexpr LONG kStatusNameTooLong = static_cast<LONG>(0xC0000106);

// The reparse tags of links: a symbolic link, a junction (a mount point),
// and a symbolic link made by Linux's subsystem.
constexpr ULONG kTagSymbolicLink = 0xA000000C;
constexpr ULONG kTagMountPoint = 0xA0000003;
constexpr ULONG kTagLinuxLink = 0xA000001D;

// A name for the object manager: |name| relative to |root|, case ignored as
// Win32 ignores it.
bool NameOf(HANDLE root, std::wstring_view name, UNICODE_STRING* text,
            OBJECT_ATTRIBUTES* attributes) {
  if (name.size() > 32767) return false;
  text->Buffer = const_cast<PWSTR>(name.empty() ? L"" : name.data());
  text->Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  text->MaximumLength = text->Length;
  InitializeObjectAttributes(attributes, text, OBJ_CASE_INSENSITIVE, root, nullptr);
  return true;
}

// The head of an entry of a folder's listing (FileDirectoryInformation),
// as the file system lays it out: as far as the attributes and the name.
struct ListedEntry {
  ULONG next;
  ULONG index;
  LARGE_INTEGER times[4];
  LARGE_INTEGER endOfFile;
  LARGE_INTEGER allocation;
  ULONG attributes;
  ULONG nameLength;
  WCHAR name[1];
};
constexpr auto kFileDirectoryInformation = static_cast<FILE_INFORMATION_CLASS>(1);

// Whether the process runs under Wine, whose ntdll says so.
bool UnderWine() {
  static const bool wine =
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  return wine;
}

}  // namespace

const DWORD kSharingRetrySleeps[] = {10, 20, 40, 80, 160, 320, 500, 500, 0};

bool IsMissing(LONG status) {
  return status == kStatusNoSuchFile || status == kStatusNameNotFound ||
         status == kStatusPathNotFound;
}

LONG OpenAt(HANDLE root, std::wstring_view name, const OpenRequest& request, HANDLE* handle,
            bool* created) {
  UNICODE_STRING text;
  OBJECT_ATTRIBUTES attributes;
  if (!NameOf(root, name, &text, &attributes)) return kStatusNameTooLong;
  attributes.SecurityDescriptor = request.security;
  IO_STATUS_BLOCK io = {};
  HANDLE opened = nullptr;
  const auto attempt = [&] {
    return NtCreateFile(&opened, request.access | SYNCHRONIZE, &attributes, &io, nullptr,
                        request.attributes, request.share, request.disposition,
                        request.options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  };
  const LONG status = request.retry ? RetryStatusWhileShared(attempt) : attempt();
  if (status < 0) return status;
  *handle = opened;
  if (created != nullptr) *created = io.Information == FILE_CREATED;
  return status;
}

LONG QueryAttributesAt(HANDLE root, std::wstring_view name, FILE_NETWORK_OPEN_INFORMATION* info) {
  UNICODE_STRING text;
  OBJECT_ATTRIBUTES attributes;
  if (!NameOf(root, name, &text, &attributes)) return kStatusNameTooLong;
  return NtQueryFullAttributesFile(&attributes, info);
}

DWORD RenameInto(HANDLE file, HANDLE root, std::wstring_view name, bool replace) {
  // By ntdll rather than SetFileInformationByHandle, which on Wine takes
  // the name for a path of the current folder's and drops the root.
  const size_t bytes = name.size() * sizeof(wchar_t);
  // The information ends in the name, and is aligned as its handle is.
  std::vector<uint64_t> storage((offsetof(FILE_RENAME_INFORMATION, FileName) + bytes) / 8 + 1);
  auto* info = reinterpret_cast<FILE_RENAME_INFORMATION*>(storage.data());
  info->ReplaceIfExists = replace ? TRUE : FALSE;
  info->RootDirectory = root;
  info->FileNameLength = static_cast<ULONG>(bytes);
  std::memcpy(info->FileName, name.data(), bytes);
  const auto size = static_cast<ULONG>(storage.size() * sizeof(uint64_t));
  const LONG status = RetryStatusWhileShared([&] {
    IO_STATUS_BLOCK io = {};
    return NtSetInformationFile(file, &io, info, size, FileRenameInformation);
  });
  return status >= 0 ? ERROR_SUCCESS : RtlNtStatusToDosError(status);
}

DWORD DeleteWhenClosed(HANDLE file) {
  BOOLEAN remove = TRUE;  // FILE_DISPOSITION_INFORMATION: the one flag
  IO_STATUS_BLOCK io = {};
  const LONG status =
      NtSetInformationFile(file, &io, &remove, sizeof remove, FileDispositionInformation);
  return status >= 0 ? ERROR_SUCCESS : RtlNtStatusToDosError(status);
}

bool IsLinkTag(ULONG tag) {
  return tag == kTagSymbolicLink || tag == kTagMountPoint || tag == kTagLinuxLink;
}

LONG KindOfHandle(HANDLE handle, HANDLE root, std::wstring_view name, HandleKind* kind) {
  FILE_ATTRIBUTE_TAG_INFO info = {};
  if (GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info) == FALSE) {
    return static_cast<LONG>(0xC0000001);  // unsuccessful: told as EIO
  }
  kind->folder = (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if ((info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    kind->link = IsLinkTag(info.ReparseTag);
    kind->standIn = !kind->link;
    return kStatusSuccess;
  }
  kind->link = NameIsReparsePoint(root, name);
  return kStatusSuccess;
}

bool NameIsReparsePoint(HANDLE root, std::wstring_view name) {
  FILE_NETWORK_OPEN_INFORMATION info = {};
  if (root == nullptr || !UnderWine()) {
    return QueryAttributesAt(root, name, &info) >= 0 &&
           (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  }
  // Wine answers a query of attributes by name only for a full path: the
  // folder's listing, through a handle of its own, tells them instead.
  OpenRequest request = {FILE_LIST_DIRECTORY};
  request.options = FILE_DIRECTORY_FILE;
  HANDLE listing = nullptr;
  if (OpenAt(root, L"", request, &listing) < 0) return false;
  UNICODE_STRING mask;
  OBJECT_ATTRIBUTES unused;
  std::vector<uint64_t> buffer(128);
  IO_STATUS_BLOCK io = {};
  const bool found = NameOf(nullptr, name, &mask, &unused) &&
                     NtQueryDirectoryFile(listing, nullptr, nullptr, nullptr, &io, buffer.data(),
                                          static_cast<ULONG>(buffer.size() * sizeof(uint64_t)),
                                          kFileDirectoryInformation, TRUE, &mask, TRUE) >= 0;
  CloseHandle(listing);
  return found && (reinterpret_cast<const ListedEntry*>(buffer.data())->attributes &
                   FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool FinalPathOf(HANDLE handle, std::wstring* path) {
  std::vector<wchar_t> buffer(512);
  for (;;) {
    const DWORD length =
        GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length != 0 && length < buffer.size()) {
      path->assign(buffer.data(), length);
      return true;
    }
    if (length == 0) break;
    buffer.resize(length + 1);
  }
  const DWORD error = GetLastError();
  // Wine gives no path past MAX_PATH there, but names the handle's object
  // in the DOS devices' folder ("\??\C:\..."), the "\\?\" form.
  std::vector<uint64_t> name(8192);
  ULONG length = 0;
  if (error == ERROR_MORE_DATA &&
      NtQueryObject(handle, static_cast<OBJECT_INFORMATION_CLASS>(1), name.data(),
                    static_cast<ULONG>(name.size() * sizeof(uint64_t)), &length) >= 0) {
    const auto* text = reinterpret_cast<const UNICODE_STRING*>(name.data());
    const std::wstring_view found(text->Buffer, text->Length / sizeof(wchar_t));
    if (found.starts_with(L"\\??\\")) {
      *path = L"\\\\?\\";
      path->append(found.substr(4));
      return true;
    }
  }
  errno = ErrnoOf(error);
  return false;
}

}  // namespace platform
