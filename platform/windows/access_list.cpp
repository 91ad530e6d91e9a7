/*
 * Turns an access list into the group and others flags of a FileAccess, and builds a descriptor
 * that grants access to the current user alone. TellReach has RightsOf walk the list once for the
 * group and once for others, matching entries against well-known SIDs, then folds the two masks
 * into flags and mode bits. OwnerOnly::Make must succeed before its descriptor is used, and the
 * object must outlive that use, because the descriptor points into acl_.
 */
#include "platform/windows/access_list.h"

namespace platform {

namespace {

constexpr ACCESS_MASK kReadRights = FILE_READ_DATA | GENERIC_READ | GENERIC_ALL;
constexpr ACCESS_MASK kWriteRights =
    FILE_WRITE_DATA | FILE_APPEND_DATA | GENERIC_WRITE | GENERIC_ALL;

// A well-known SID, held in the object itself.
class WellKnownSid {
 public:
  explicit WellKnownSid(WELL_KNOWN_SID_TYPE type) noexcept {
    DWORD size = sizeof storage_;
    // When creation fails, valid_ is false and Is matches no SID.
    valid_ = CreateWellKnownSid(type, nullptr, storage_, &size) != FALSE;
  }
  bool Is(PSID sid) const noexcept {
    return valid_ && EqualSid(sid, const_cast<DWORD*>(storage_)) != FALSE;
  }

 private:
  DWORD storage_[SECURITY_MAX_SID_SIZE / sizeof(DWORD)] = {};
  bool valid_ = false;
};

// The rights that the entries of |acl| for the SIDs that |applies| takes
// in grant.
template <class Applies>
ACCESS_MASK RightsOf(const ACL* acl, Applies&& applies) noexcept {
  ACCESS_MASK granted = 0;
  ACCESS_MASK denied = 0;
  for (DWORD i = 0; i < acl->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(const_cast<ACL*>(acl), i, &entry)) break;
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    if ((header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
    if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
      auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
      // The first matching entry to mention a right settles it: after a denial of write, an entry
      // allowing read and write adds read alone.
      if (applies(reinterpret_cast<PSID>(&allowed->SidStart))) granted |= allowed->Mask & ~denied;
    } else if (header->AceType == ACCESS_DENIED_ACE_TYPE) {
      auto* refused = static_cast<ACCESS_DENIED_ACE*>(entry);
      if (applies(reinterpret_cast<PSID>(&refused->SidStart))) denied |= refused->Mask & ~granted;
    }
  }
  return granted;
}

}  // namespace

void TellReach(const ACL* acl, FileAccess* access) noexcept {
  // A null list keeps these values, which meet both masks and so add 066 to the mode; a list with
  // no entries grants nothing.
  ACCESS_MASK group = GENERIC_ALL;
  ACCESS_MASK others = GENERIC_ALL;
  if (acl != nullptr) {
    const WellKnownSid everyone(WinWorldSid);
    const WellKnownSid users(WinBuiltinUsersSid);
    const WellKnownSid authenticated(WinAuthenticatedUserSid);
    group = RightsOf(
        acl, [&](PSID sid) { return everyone.Is(sid) || users.Is(sid) || authenticated.Is(sid); });
    others = RightsOf(acl, [&](PSID sid) { return everyone.Is(sid); });
  }
  access->groupReads = (group & kReadRights) != 0;
  access->groupWrites = (group & kWriteRights) != 0;
  access->othersRead = (others & kReadRights) != 0;
  access->othersWrite = (others & kWriteRights) != 0;
  access->mode |= (access->groupReads ? 040u : 0u) | (access->groupWrites ? 020u : 0u) |
                  (access->othersRead ? 04u : 0u) | (access->othersWrite ? 02u : 0u);
}

bool OwnerOnly::Make() {
  HANDLE token = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) == FALSE) return false;
  DWORD size = 0;
  // Called without a buffer just to learn the size. The SID used below lies inside the data that
  // the second call puts in user_.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  user_.resize(size / sizeof(uint64_t) + 1);
  const bool got =
      GetTokenInformation(token, TokenUser, user_.data(),
                          static_cast<DWORD>(user_.size() * sizeof(uint64_t)), &size) != FALSE;
  CloseHandle(token);
  if (!got) return false;
  PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
  const DWORD aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid);
  // Whole 64-bit words keep the list aligned. The division rounds down, so one word is added: 44
  // bytes take 6 words, or 48 bytes.
  acl_.resize(aclSize / sizeof(uint64_t) + 1);
  auto* acl = reinterpret_cast<ACL*>(acl_.data());
  // The chain stops at the first failure, so that call's error stays for GetLastError. The
  // protected flag keeps a parent's inheritable entries out of the list.
  return InitializeAcl(acl, static_cast<DWORD>(acl_.size() * sizeof(uint64_t)), ACL_REVISION) !=
             FALSE &&
         AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid) != FALSE &&
         InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) != FALSE &&
         SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) != FALSE &&
         SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED) != FALSE;
}

}  // namespace platform
