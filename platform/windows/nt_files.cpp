#include "platform/windows/nt_files.h"

#include <errno.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/windows/errors.h"

extern "C" NTSTATUS NTAPI NtQueryFullAttributesFile(POBJECT_ATTRIBUTES attributes,
                                                    PFILE_NETWORK_OPEN_INFORMATION info);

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
  const size_t bytes = name.size() * sizeof(wchar_t);
  // The information ends in the name, and is aligned as its handle is.
  std::vector<uint64_t> storage((offsetof(FILE_RENAME_INFO, FileName) + bytes + 2) / 8 + 1);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(storage.data());
  info->ReplaceIfExists = replace ? TRUE : FALSE;
  info->RootDirectory = root;
  info->FileNameLength = static_cast<DWORD>(bytes);
  std::memcpy(info->FileName, name.data(), bytes);
  const auto size = static_cast<DWORD>(storage.size() * sizeof(uint64_t));
  return RetryWhileShared([&]() -> DWORD {
    return SetFileInformationByHandle(file, FileRenameInfo, info, size) != FALSE ? ERROR_SUCCESS
                                                                                 : GetLastError();
  });
}

DWORD DeleteWhenClosed(HANDLE file) {
  FILE_DISPOSITION_INFO disposition = {};
  disposition.DeleteFile = TRUE;
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) !=
                 FALSE
             ? ERROR_SUCCESS
             : GetLastError();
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
    return kStatusSuccess;
  }
  kind->link = NameIsReparsePoint(root, name);
  return kStatusSuccess;
}

bool NameIsReparsePoint(HANDLE root, std::wstring_view name) {
  FILE_NETWORK_OPEN_INFORMATION info = {};
  return QueryAttributesAt(root, name, &info) >= 0 &&
         (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool FinalPathOf(HANDLE handle, std::wstring* path) {
  std::vector<wchar_t> buffer(512);
  for (;;) {
    const DWORD length =
        GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) {
      errno = ErrnoOf(GetLastError());
      return false;
    }
    if (length < buffer.size()) {
      path->assign(buffer.data(), length);
      return true;
    }
    buffer.resize(length + 1);
  }
}

}  // namespace platform
