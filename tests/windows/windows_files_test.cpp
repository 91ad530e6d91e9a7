// The command's Windows folders and file writer (platform/folders.h,
// platform/file_writer.h, platform/handle.h), run under Wine by ctest. Each
// test works in a scratch folder of its own; what only the Linux side can
// make (Unix symbolic links, which Wine shows as reparse points, and a
// folder that takes no new file) unix_fixture.sh makes, and the tests that
// need it find it through ENCRYPTION_UNIX_FIXTURE.

#include <aclapi.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/file_writer.h"
#include "platform/folders.h"
#include "platform/handle.h"
#include "platform/windows/paths.h"
#include "platform/windows/utf16.h"

namespace platform {
namespace {

std::wstring Wide(const std::string& text) {
  std::wstring wide;
  EXPECT_TRUE(Utf16Of(text, &wide)) << text;
  return wide;
}

const uint8_t* Bytes(const std::string& text) {
  return reinterpret_cast<const uint8_t*>(text.data());
}

HANDLE Native(const Handle& handle) {
  return reinterpret_cast<HANDLE>(handle.get());
}

// |path|, a full path, in the form that passes MAX_PATH.
std::wstring Long(const std::string& path) {
  std::wstring wide = Wide(path);
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  return L"\\\\?\\" + wide;
}

// The bytes of the file at |path|, or "<absent>".
std::string GetPath(const std::string& path) {
  const HANDLE file = CreateFileW(Long(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<absent>";
  std::string bytes(65536, '\0');
  DWORD got = 0;
  ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
  CloseHandle(file);
  bytes.resize(got);
  return bytes;
}

// Removes the tree at |path| (a "\\?\" path), read-only files included.
void RemoveTree(const std::wstring& path) {
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring child = path + L"\\" + name;
      SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
          (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        RemoveTree(child);
      } else if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        RemoveDirectoryW(child.c_str());
      } else {
        DeleteFileW(child.c_str());
      }
    } while (FindNextFileW(search, &found) != FALSE);
    FindClose(search);
  }
  RemoveDirectoryW(path.c_str());
}

class WindowsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH + 1];
    ASSERT_NE(GetTempPathW(MAX_PATH + 1, temp), 0u);
    static int serial = 0;
    root_ = Utf8Of(temp) + "encryption-files-" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(serial++);
    ASSERT_NE(CreateDirectoryW(Long(root_).c_str(), nullptr), FALSE);
    ASSERT_EQ(OpenFolderPath(root_, false, &folder_), 0);
  }
  void TearDown() override {
    folder_.Reset();
    RemoveTree(Long(root_));
  }

  std::string Path(const std::string& name) const { return root_ + "\\" + name; }

  void Put(const std::string& name, const std::string& bytes) {
    const HANDLE file = CreateFileW(Long(Path(name)).c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << name;
    DWORD written = 0;
    ASSERT_NE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr),
              FALSE);
    CloseHandle(file);
  }

  std::string Get(const std::string& name) const { return GetPath(Path(name)); }
  DWORD Attributes(const std::string& name) const {
    return GetFileAttributesW(Long(Path(name)).c_str());
  }

  std::vector<std::string> Names() const {
    std::vector<Entry> entries;
    EXPECT_EQ(ListFolder(folder_, &entries), 0);
    std::vector<std::string> names;
    for (const Entry& entry : entries) names.push_back(entry.name);
    return names;
  }

  // The writer's temporaries in the scratch folder.
  std::vector<std::string> Temporaries() const {
    std::vector<std::string> found;
    for (const std::string& name : Names()) {
      if (IsTemporaryName(name)) found.push_back(name);
    }
    return found;
  }

  // Holds |name| open with no sharing at all, as a virus scanner might.
  HANDLE Hold(const std::string& name) const {
    return CreateFileW(Long(Path(name)).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                       nullptr);
  }

  std::string root_;
  Handle folder_;
};

using Strings = std::vector<std::string>;

TEST(WindowsNames, RefusedWithTheirReason) {
  const struct {
    std::string name;
    const char* reason;  // a word of the message, or null: the name may be held
  } cases[] = {
      {"CON", "device"},
      {"con", "device"},
      {"NUL.txt", "device"},
      {"Nul.tar.gz", "device"},
      {"PRN", "device"},
      {"AUX", "device"},
      {"COM1", "device"},
      {"com9.log", "device"},
      {"LPT1", "device"},
      {"LPT9.txt", "device"},
      {"CONIN$", "device"},
      {"NUL .txt", "device"},  // spaces before the extension do not save it
      {"name.", "dot"},
      {"name ", "space"},
      {"a:b", "colon"},
      {"name:stream", "colon"},
      {"a<b", "forbids"},
      {"a>b", "forbids"},
      {"a\"b", "forbids"},
      {"a|b", "forbids"},
      {"a?b", "forbids"},
      {"a*b", "forbids"},
      {"a\\b", "forbids"},
      {"a/b", "forbids"},
      {"tab\there", "control"},
      {std::string("\x1f") + "x", "control"},
      {"caf\xe9", "UTF-8"},  // Latin-1 from a tree made elsewhere
      {std::string(256, 'x'), "255"},
      {std::string(255, 'x'), nullptr},
      {"CONSOLE", nullptr},
      {"COM10", nullptr},
      {"LPT", nullptr},
      {"nul-file.txt", nullptr},
      {"null", nullptr},
      {".hidden", nullptr},
      {"a.b", nullptr},
      {"caf\xc3\xa9", nullptr},
      {"with space", nullptr},
      {"x.tmp", nullptr},
  };
  for (const auto& test : cases) {
    const char* refusal = NameRefusal(test.name);
    if (test.reason == nullptr) {
      EXPECT_EQ(refusal, nullptr) << test.name << ": " << refusal;
    } else {
      ASSERT_NE(refusal, nullptr) << test.name;
      EXPECT_NE(std::string(refusal).find(test.reason), std::string::npos)
          << test.name << ": " << refusal;
    }
  }
}

TEST(WindowsNames, KeysIgnoreCaseOnly) {
  EXPECT_EQ(NameKey("readme.txt"), "README.TXT");
  EXPECT_EQ(NameKey("ReadMe.Txt"), NameKey("README.txt"));
  EXPECT_EQ(NameKey("caf\xc3\xa9"), NameKey("CAF\xc3\x89"));  // é and É
  EXPECT_EQ(NameKey("\xcf\x83"), NameKey("\xce\xa3"));        // σ and Σ
  EXPECT_NE(NameKey("a"), NameKey("b"));
  EXPECT_NE(NameKey("file"), NameKey("file "));
  EXPECT_NE(NameKey("caf\xc3\xa9"), NameKey("cafe"));
}

TEST(WindowsNames, TemporaryNames) {
  const struct {
    const char* name;
    bool temporary;
  } cases[] = {
      {".encryption-12-0.tmp", true}, {".encryption-4294967295-17.tmp", true},
      {".encryption--0.tmp", false},  {".encryption-12-.tmp", false},
      {".encryption-12.tmp", false},  {".encryption-1a-0.tmp", false},
      {"encryption-12-0.tmp", false}, {".encryption-12-0.tmp.x", false},
      {".encryption-.tmp", false},    {".encryption-12-0-1.tmp", false},
  };
  for (const auto& test : cases) EXPECT_EQ(IsTemporaryName(test.name), test.temporary) << test.name;
}

TEST(WindowsNames, SplitFileName) {
  const struct {
    const char* path;
    const char* folder;
    const char* name;
    bool file;
  } cases[] = {
      {"name", ".", "name", true},
      {"a\\b\\name", "a\\b", "name", true},
      {"a/b/name", "a/b", "name", true},
      {"a/b\\name", "a/b", "name", true},
      {"C:\\name", "C:\\", "name", true},
      {"C:/name", "C:/", "name", true},
      {"C:name", "C:", "name", true},
      {"\\name", "\\", "name", true},
      {"\\\\server\\share\\name", "\\\\server\\share", "name", true},
      {"C:\\a\\", "C:\\a", "", false},
      {"C:", "C:", "", false},
      {"a\\..", "a", "..", false},
      {".", ".", ".", false},
      {"", ".", "", false},
  };
  for (const auto& test : cases) {
    std::string folder, name;
    EXPECT_EQ(SplitFileName(test.path, &folder, &name), test.file) << test.path;
    EXPECT_EQ(folder, test.folder) << test.path;
    EXPECT_EQ(name, test.name) << test.path;
  }
}

TEST(WindowsNames, Utf8AndUtf16BothWays) {
  const struct {
    std::string text;
    std::wstring wide;
  } both[] = {
      {"plain", L"plain"},
      {"caf\xc3\xa9", L"caf\u00e9"},
      {"\xe2\x82\xac", L"\u20ac"},
      {"\xf0\x9f\x94\x91", L"\U0001F511"},  // past the 16 bits: a surrogate pair
      {"\xed\xa0\x80", std::wstring(1, static_cast<wchar_t>(0xD800))},  // a lone surrogate
      {"\xed\xbf\xbfx", std::wstring(1, static_cast<wchar_t>(0xDFFF)) + L"x"},
  };
  for (const auto& test : both) {
    std::wstring wide;
    EXPECT_TRUE(Utf16Of(test.text, &wide)) << test.text;
    EXPECT_EQ(wide, test.wide) << test.text;
    EXPECT_EQ(Utf8Of(test.wide), test.text);
  }
  for (const std::string& invalid :
       std::vector<std::string>{"\xc0\x80", "\xe0\x80\x80", "\xf5\x80\x80\x80", "\xf4\x90\x80\x80",
                                "\x80", "a\xc3", "\xe2\x82", std::string("a\0b", 3)}) {
    std::wstring wide;
    EXPECT_FALSE(Utf16Of(invalid, &wide)) << testing::PrintToString(invalid);
  }
}

TEST(WindowsPaths, FullPathsInTheLongForm) {
  const struct {
    const char* path;
    const wchar_t* full;
    size_t root;
  } cases[] = {
      {"C:/a/b/../c", L"\\\\?\\C:\\a\\c", 7},
      {"C:\\a\\.\\b\\", L"\\\\?\\C:\\a\\b\\", 7},
      {"\\\\server\\share\\a", L"\\\\?\\UNC\\server\\share\\a", 21},
      {"//server/share/a/../b", L"\\\\?\\UNC\\server\\share\\b", 21},
      {"\\\\?\\C:\\as\\it\\is", L"\\\\?\\C:\\as\\it\\is", 7},
      // The long form written with "/", and a drive's or a volume's files
      // named through the device namespace: files, not devices.
      {"//?/C:/a/b", L"\\\\?\\C:\\a\\b", 7},
      {"\\\\.\\C:\\a\\..\\b", L"\\\\?\\C:\\b", 7},
      {"//./c:/a", L"\\\\?\\c:\\a", 7},
      {"\\\\.\\Volume{0123}\\a", L"\\\\?\\Volume{0123}\\a", 17},
      {"\\\\.\\pipe\\name", L"\\\\.\\pipe\\name", 0},
      // Devices named in the long form: devices, in the device namespace's.
      {"\\\\?\\pipe\\name", L"\\\\.\\pipe\\name", 0},
      {"//?/NUL", L"\\\\.\\NUL", 0},
      {"\\\\?\\C:", L"\\\\.\\C:", 0},
      {"\\\\?\\UNC\\server\\share\\a", L"\\\\?\\UNC\\server\\share\\a", 21},
      // A server's pipes and mailslots, as its shares of those names.
      {"\\\\server\\pipe\\name", L"\\\\.\\UNC\\server\\pipe\\name", 0},
      {"//server/MailSlot/name", L"\\\\.\\UNC\\server\\MailSlot\\name", 0},
      {"\\\\?\\UNC\\server\\PIPE\\name", L"\\\\.\\UNC\\server\\PIPE\\name", 0},
      {"\\\\server\\pipes\\a", L"\\\\?\\UNC\\server\\pipes\\a", 21},
      {"NUL", L"\\\\.\\NUL", 0},
      {"C:\\folder\\com1.txt", L"\\\\.\\com1", 0},
  };
  for (const auto& test : cases) {
    std::wstring full;
    ASSERT_EQ(FullPathOf(std::string(test.path), &full), 0) << test.path;
    // Windows 11 keeps a device name with a folder as a file's; older ones
    // take it for the device.
    if (std::string(test.path).find("com1") != std::string::npos && !IsDevicePath(full)) continue;
    EXPECT_EQ(full, test.full) << test.path;
    EXPECT_EQ(RootLength(full), test.root) << test.path;
    EXPECT_EQ(IsDevicePath(full), test.root == 0) << test.path;
  }
  EXPECT_EQ(PlainPathOf(L"\\\\?\\UNC\\server\\share\\a"), L"\\\\server\\share\\a");
  EXPECT_EQ(PlainPathOf(L"\\\\?\\C:\\a"), L"C:\\a");
  std::wstring full;
  EXPECT_EQ(FullPathOf(std::string("caf\xe9"), &full), EILSEQ);
  EXPECT_EQ(FullPathOf(std::string(), &full), ENOENT);
}

TEST_F(WindowsFiles, HandlesTellFilesApart) {
  Handle again;
  ASSERT_EQ(OpenFolderPath(root_ + "/.", false, &again), 0);
  Handle sub;
  ASSERT_EQ(OpenFolderAt(folder_, "sub", true, &sub).problem, FolderProblem::kNone);
  Identity first, second, third;
  ASSERT_TRUE(IdentityOf(folder_, &first));
  ASSERT_TRUE(IdentityOf(again, &second));
  ASSERT_TRUE(IdentityOf(sub, &third));
  EXPECT_EQ(first, second);
  EXPECT_NE(first, third);

  Handle copy = Duplicate(folder_);
  ASSERT_TRUE(copy.valid());
  EXPECT_NE(copy.get(), folder_.get());
  ASSERT_TRUE(IdentityOf(copy, &second));
  EXPECT_EQ(first, second);

  // Moving closes what it replaces; a reset closes and is none.
  const HANDLE replaced = Native(copy);
  copy = std::move(sub);
  DWORD flags = 0;
  EXPECT_EQ(GetHandleInformation(replaced, &flags), FALSE);
  EXPECT_FALSE(sub.valid());
  const HANDLE reset = Native(copy);
  copy.Reset();
  EXPECT_FALSE(copy.valid());
  EXPECT_EQ(GetHandleInformation(reset, &flags), FALSE);
  EXPECT_FALSE(Duplicate(copy).valid());
  EXPECT_FALSE(IdentityOf(copy, &first));
}

TEST_F(WindowsFiles, ListsInByteOrderOfUtf8Names) {
  for (const char* name : {"b", "A", "caf\xc3\xa9", "Z", "_", "aa", "~"}) Put(name, "x");
  Handle sub;
  ASSERT_EQ(OpenFolderAt(folder_, "sub", true, &sub).problem, FolderProblem::kNone);
  std::vector<Entry> entries;
  ASSERT_EQ(ListFolder(folder_, &entries), 0);
  Strings names;
  for (const Entry& entry : entries) {
    names.push_back(entry.name);
    EXPECT_EQ(entry.kind, entry.name == "sub" ? EntryKind::kFolder : EntryKind::kFile)
        << entry.name;
  }
  EXPECT_EQ(names, (Strings{"A", "Z", "_", "aa", "b", "caf\xc3\xa9", "sub", "~"}));
}

TEST_F(WindowsFiles, FoldersOpenedMadeAndRemovedOneNameAtATime) {
  Handle sub;
  EXPECT_EQ(OpenFolderAt(folder_, "sub", false, &sub).problem, FolderProblem::kMissing);
  FolderOpening opening = OpenFolderAt(folder_, "sub", true, &sub);
  EXPECT_EQ(opening.problem, FolderProblem::kNone);
  EXPECT_TRUE(opening.made);
  Handle again;
  opening = OpenFolderAt(folder_, "SUB", true, &again);  // case ignored, as Windows ignores it
  EXPECT_EQ(opening.problem, FolderProblem::kNone);
  EXPECT_FALSE(opening.made);
  Put("file", "x");
  Handle file;
  EXPECT_EQ(OpenFolderAt(folder_, "file", true, &file).problem, FolderProblem::kNotFolder);
  EXPECT_FALSE(file.valid());
  EXPECT_EQ(KindOf(folder_, "sub"), NameKind::kFolder);
  EXPECT_EQ(KindOf(folder_, "file"), NameKind::kOther);
  EXPECT_EQ(KindOf(folder_, "none"), NameKind::kMissing);

  Identity identity, other;
  ASSERT_TRUE(IdentityOf(sub, &identity));
  ASSERT_TRUE(IdentityOf(folder_, &other));
  EXPECT_TRUE(IsWithin(sub, identity));
  EXPECT_TRUE(IsWithin(sub, other));
  EXPECT_FALSE(IsWithin(folder_, identity));
  EXPECT_TRUE(FileLiesWithin(Path("file"), other));
  EXPECT_FALSE(FileLiesWithin(Path("file"), identity));
  EXPECT_FALSE(FileLiesWithin(Path("none"), other));

  // Only an empty folder that is still the one made goes.
  EXPECT_FALSE(RemoveEmptyFolderAt(folder_, "sub", other));
  EXPECT_FALSE(RemoveEmptyFolderAt(folder_, "file", identity));
  Handle inner;
  ASSERT_EQ(OpenFolderAt(sub, "inner", true, &inner).problem, FolderProblem::kNone);
  inner.Reset();
  EXPECT_FALSE(RemoveEmptyFolderAt(folder_, "sub", identity));
  Identity innerIdentity;
  ASSERT_EQ(OpenFolderAt(sub, "inner", false, &inner).problem, FolderProblem::kNone);
  ASSERT_TRUE(IdentityOf(inner, &innerIdentity));
  inner.Reset();
  EXPECT_TRUE(RemoveEmptyFolderAt(sub, "inner", innerIdentity));
  sub.Reset();
  again.Reset();
  EXPECT_TRUE(RemoveEmptyFolderAt(folder_, "sub", identity));
  EXPECT_EQ(KindOf(folder_, "sub"), NameKind::kMissing);
}

TEST_F(WindowsFiles, PathsTakeEitherSeparatorAndPassMaxPath) {
  // Folders of 40 characters, nine deep: past the 260 of MAX_PATH.
  std::string path = root_;
  for (int level = 0; level < 9; ++level) {
    path += level % 2 == 0 ? "/" : "\\";
    path += std::string(38, static_cast<char>('a' + level)) + "-" + std::to_string(level);
  }
  ASSERT_GT(path.size(), 300u);
  std::vector<MadeFolder> made;
  Handle deep;
  ASSERT_EQ(OpenFolderPath(path, true, &deep, &made), 0);
  ASSERT_EQ(made.size(), 9u);
  std::string plain = path;
  std::replace(plain.begin(), plain.end(), '/', '\\');
  EXPECT_EQ(made.back().path, plain);
  Identity identity;
  ASSERT_TRUE(FolderIdentity(path, &identity));
  EXPECT_EQ(identity, made.back().identity);
  Identity top;
  ASSERT_TRUE(IdentityOf(folder_, &top));
  EXPECT_TRUE(IsWithin(deep, top));

  const std::string bytes = "deep bytes";
  ASSERT_EQ(WriteFileAt(deep, "file", Bytes(bytes), bytes.size(), {}).result,
            WriteResult::kWritten);
  std::vector<uint8_t> buffer(64);
  const SourceRead read =
      ReadSource(Handle(), path + "\\file", false, buffer.data(), buffer.size());
  ASSERT_EQ(read.result, SourceResult::kRead);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + static_cast<long>(read.size)), bytes);
  EXPECT_TRUE(FileLiesWithin(path + "/file", top));

  // Made folders go innermost first, and only while empty.
  EXPECT_FALSE(RemoveMadeFolder(made.back()));
  deep.Reset();
  ASSERT_NE(DeleteFileW(Long(path + "\\file").c_str()), FALSE);
  for (auto folder = made.rbegin(); folder != made.rend(); ++folder) {
    EXPECT_TRUE(RemoveMadeFolder(*folder)) << folder->path;
  }
  EXPECT_FALSE(FolderIdentity(made.front().path, &identity));
}

TEST_F(WindowsFiles, OpenFolderFromARelativePath) {
  Handle sub, inner;
  ASSERT_EQ(OpenFolderAt(folder_, "sub", true, &sub).problem, FolderProblem::kNone);
  ASSERT_EQ(OpenFolderAt(sub, "inner", true, &inner).problem, FolderProblem::kNone);
  Identity expected, found;
  ASSERT_TRUE(IdentityOf(inner, &expected));
  Handle opened;
  ASSERT_EQ(OpenFolderFrom(folder_, "sub/inner", &opened), 0);
  ASSERT_TRUE(IdentityOf(opened, &found));
  EXPECT_EQ(found, expected);
  ASSERT_EQ(OpenFolderFrom(inner, "..\\..", &opened), 0);
  ASSERT_TRUE(IdentityOf(opened, &found));
  ASSERT_TRUE(IdentityOf(folder_, &expected));
  EXPECT_EQ(found, expected);
  ASSERT_EQ(OpenFolderFrom(inner, root_, &opened), 0);  // an absolute path from anywhere
  ASSERT_TRUE(IdentityOf(opened, &found));
  EXPECT_EQ(found, expected);
  Put("file", "x");
  EXPECT_EQ(OpenFolderFrom(folder_, "file", &opened), ENOTDIR);
  EXPECT_EQ(OpenFolderFrom(folder_, "none", &opened), ENOENT);
  EXPECT_EQ(OpenFolderPath(root_ + "\\", false, &opened), 0);
  ASSERT_TRUE(IdentityOf(opened, &found));
  EXPECT_EQ(found, expected);
  EXPECT_EQ(OpenFolderPath(Path("file"), false, &opened), ENOTDIR);
  EXPECT_EQ(OpenFolderPath(Path("file"), true, &opened), ENOTDIR);
  EXPECT_EQ(OpenFolderPath(Path("none"), false, &opened), ENOENT);
  EXPECT_EQ(OpenFolderPath("NUL", true, &opened), ENOTDIR);  // a device, never made a folder
}

TEST_F(WindowsFiles, ReadsWholeRegularFilesOnly) {
  Put("file", "twelve bytes");
  std::vector<uint8_t> buffer(12);
  SourceRead read = ReadSource(folder_, "file", false, buffer.data(), buffer.size());
  ASSERT_EQ(read.result, SourceResult::kRead);
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "twelve bytes");
  EXPECT_EQ(read.mode, 0666u);
  EXPECT_GT(read.times[1].tv_sec, 1600000000);  // this century, in seconds since 1970

  read = ReadSource(folder_, "file", false, buffer.data(), 11);
  EXPECT_EQ(read.result, SourceResult::kTooLarge);
  EXPECT_EQ(read.size, 12u);
  EXPECT_EQ(ReadSource(folder_, "none", false, buffer.data(), 12).result, SourceResult::kMissing);
  Handle sub;
  ASSERT_EQ(OpenFolderAt(folder_, "sub", true, &sub).problem, FolderProblem::kNone);
  EXPECT_EQ(ReadSource(folder_, "sub", false, buffer.data(), 12).result, SourceResult::kFolder);
  // Devices by name, never opened: the path NUL, or COM1 in any folder.
  EXPECT_EQ(ReadSource(Handle(), "NUL", false, buffer.data(), 12).result,
            SourceResult::kNotRegular);
  EXPECT_EQ(ReadSource(Handle(), Path("COM1.txt"), false, buffer.data(), 12).result,
            SourceResult::kNotRegular);
}

// A pipe named on the command line, in whatever form, is told by its name,
// as no folder and no file to read: opening it would connect to its server.
TEST(WindowsPipes, APipeIsNeverOpenedAsASource) {
  const std::wstring name = L"encryption-pipe-" + std::to_wstring(GetCurrentProcessId());
  const std::wstring pipe = L"\\\\.\\pipe\\" + name;
  // One instance: once a client has taken it, no other may connect.
  const HANDLE server = CreateNamedPipeW(pipe.c_str(), PIPE_ACCESS_DUPLEX,
                                         PIPE_TYPE_BYTE | PIPE_NOWAIT, 1, 512, 512, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  const std::string utf8 = Utf8Of(name);
  for (const std::string& path :
       {"\\\\.\\pipe\\" + utf8, "\\\\?\\pipe\\" + utf8, "//?/pipe/" + utf8}) {
    Identity identity;
    EXPECT_FALSE(FolderIdentity(path, &identity)) << path;
    uint8_t buffer[64];
    const SourceRead read = ReadSource(Handle(), path, true, buffer, sizeof buffer);
    EXPECT_EQ(read.result, SourceResult::kNotRegular) << path;
  }
  // None of them took the instance: a client of our own still connects.
  const HANDLE client =
      CreateFileW(pipe.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(client, INVALID_HANDLE_VALUE) << GetLastError();
  if (client != INVALID_HANDLE_VALUE) CloseHandle(client);
  CloseHandle(server);
}

TEST_F(WindowsFiles, WritesANewFileWholeAndNamedOnlyWhenComplete) {
  const std::string bytes(10256, 's');
  timespec times[2] = {{1000000000, 0}, {1200000000, 500000000}};
  const WriteOutcome outcome =
      WriteFileAt(folder_, "new.sealed", Bytes(bytes), bytes.size(), {.times = times});
  ASSERT_EQ(outcome.result, WriteResult::kWritten);
  EXPECT_EQ(Get("new.sealed"), bytes);
  EXPECT_EQ(Attributes("new.sealed") &
                (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_TEMPORARY),
            0u);
  EXPECT_EQ(Temporaries(), Strings{});
  std::vector<uint8_t> buffer(bytes.size());
  const SourceRead read = ReadSource(folder_, "new.sealed", false, buffer.data(), buffer.size());
  ASSERT_EQ(read.result, SourceResult::kRead);
  EXPECT_EQ(read.times[1].tv_sec, 1200000000);
  EXPECT_EQ(read.times[1].tv_nsec, 500000000);
}

TEST_F(WindowsFiles, NeverReplacesUnlessAllowed) {
  Put("old", "old bytes");
  const std::string bytes = "new bytes";
  EXPECT_EQ(WriteFileAt(folder_, "old", Bytes(bytes), bytes.size(), {.replace = false}).result,
            WriteResult::kExists);
  EXPECT_EQ(WriteFileAt(folder_, "OLD", Bytes(bytes), bytes.size(), {.replace = false}).result,
            WriteResult::kExists);  // the same file, by case
  EXPECT_EQ(Get("old"), "old bytes");
  EXPECT_EQ(Temporaries(), Strings{});

  EXPECT_EQ(WriteFileAt(folder_, "old", Bytes(bytes), bytes.size(), {.replace = true}).result,
            WriteResult::kWritten);
  EXPECT_EQ(Get("old"), "new bytes");
  EXPECT_EQ(Attributes("old") & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_EQ(Temporaries(), Strings{});

  // A folder is never replaced, and a read-only file is not ours to write.
  Handle sub;
  ASSERT_EQ(OpenFolderAt(folder_, "sub", true, &sub).problem, FolderProblem::kNone);
  EXPECT_EQ(WriteFileAt(folder_, "sub", Bytes(bytes), bytes.size(), {}).result,
            WriteResult::kFolder);
  EXPECT_EQ(WriteFileAt(folder_, "sub", Bytes(bytes), bytes.size(), {.replace = false}).result,
            WriteResult::kFolder);
  Put("read-only", "kept");
  ASSERT_NE(SetFileAttributesW(Long(Path("read-only")).c_str(), FILE_ATTRIBUTE_READONLY), FALSE);
  const WriteOutcome refused = WriteFileAt(folder_, "read-only", Bytes(bytes), bytes.size(), {});
  EXPECT_EQ(refused.result, WriteResult::kFailed);
  EXPECT_EQ(refused.error, EACCES);
  EXPECT_EQ(Get("read-only"), "kept");
  EXPECT_EQ(Temporaries(), Strings{});
}

TEST_F(WindowsFiles, AHeldFileIsRefusedAfterTheRetriesAndKeepsItsBytes) {
  Put("held", "old bytes");
  const HANDLE holder = Hold("held");
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  const std::string bytes = "new bytes";
  const WriteOutcome outcome = WriteFileAt(folder_, "held", Bytes(bytes), bytes.size(), {});
  std::vector<uint8_t> buffer(64);
  const SourceRead read = ReadSource(folder_, "held", false, buffer.data(), buffer.size());
  CloseHandle(holder);
  EXPECT_EQ(outcome.result, WriteResult::kFailed);
  EXPECT_EQ(outcome.error, EBUSY);
  EXPECT_EQ(read.result, SourceResult::kFailed);
  EXPECT_EQ(read.error, EBUSY);
  // Whole or absent: the old file as it was, and nothing beside it.
  EXPECT_EQ(Get("held"), "old bytes");
  EXPECT_EQ(Temporaries(), Strings{});
  // Let go, it is written.
  EXPECT_EQ(WriteFileAt(folder_, "held", Bytes(bytes), bytes.size(), {}).result,
            WriteResult::kWritten);
  EXPECT_EQ(Get("held"), "new bytes");
}

// A holder that shares even the deletion (as virus scanners open files)
// still keeps the file from being replaced while it has it open: busy, not
// a permission that the user lacks.
TEST_F(WindowsFiles, AFileHeldSharingItsDeletionIsBusyToo) {
  Put("held", "old bytes");
  const HANDLE holder = CreateFileW(Long(Path("held")).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  const std::string bytes = "new bytes";
  const WriteOutcome outcome = WriteFileAt(folder_, "held", Bytes(bytes), bytes.size(), {});
  CloseHandle(holder);
  EXPECT_EQ(outcome.result, WriteResult::kFailed);
  EXPECT_EQ(outcome.error, EBUSY);
  EXPECT_EQ(Get("held"), "old bytes");
  EXPECT_EQ(Temporaries(), Strings{});
}

// A destination that appears between the staging and the naming, for a
// write that may replace: a read-only one is not ours to write, as it is
// not when it was there from the start.
TEST_F(WindowsFiles, AReadOnlyFileThatAppearsBeforeTheNamingIsKept) {
  const std::string bytes = "staged bytes";
  StagedFile staged = StageFileAt(folder_, "late", Bytes(bytes), bytes.size(), {});
  ASSERT_TRUE(staged.file.valid());
  ASSERT_FALSE(staged.replacing);
  Put("late", "theirs");
  ASSERT_NE(SetFileAttributesW(Long(Path("late")).c_str(), FILE_ATTRIBUTE_READONLY), FALSE);
  const WriteOutcome outcome = NameStagedFile(&staged, folder_, "late", {});
  EXPECT_EQ(outcome.result, WriteResult::kFailed);
  EXPECT_EQ(outcome.error, EACCES);
  EXPECT_EQ(Get("late"), "theirs");
  EXPECT_EQ(Temporaries(), Strings{});
}

TEST_F(WindowsFiles, StagedFilesAreNamedLaterOrDiscarded) {
  const std::string bytes = "staged bytes";
  StagedFile staged = StageFileAt(folder_, "one", Bytes(bytes), bytes.size(), {.replace = false});
  ASSERT_TRUE(staged.file.valid());
  EXPECT_FALSE(staged.replacing);
  const Strings temporaries = Temporaries();
  ASSERT_EQ(temporaries.size(), 1u);
  EXPECT_EQ(Attributes(temporaries[0]) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
            static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  EXPECT_EQ(Get("one"), "<absent>");
  // No one else may remove it or rename it while it is held.
  EXPECT_EQ(DeleteFileW(Long(Path(temporaries[0])).c_str()), FALSE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(MoveFileW(Long(Path(temporaries[0])).c_str(), Long(Path("elsewhere")).c_str()), FALSE);
  EXPECT_EQ(SyncFileSystem(folder_), 0);
  EXPECT_EQ(NameStagedFile(&staged, folder_, "one", {.replace = false}).result,
            WriteResult::kWritten);
  EXPECT_FALSE(staged.file.valid());
  EXPECT_EQ(Get("one"), bytes);
  EXPECT_EQ(Temporaries(), Strings{});

  // A destination that appears between the staging and the naming is kept.
  staged = StageFileAt(folder_, "two", Bytes(bytes), bytes.size(), {.replace = false});
  ASSERT_TRUE(staged.file.valid());
  Put("two", "theirs");
  EXPECT_EQ(NameStagedFile(&staged, folder_, "two", {.replace = false}).result,
            WriteResult::kExists);
  EXPECT_EQ(Get("two"), "theirs");
  EXPECT_EQ(Temporaries(), Strings{});

  staged = StageFileAt(folder_, "three", Bytes(bytes), bytes.size(), {});
  ASSERT_TRUE(staged.file.valid());
  DiscardStagedFile(&staged);
  EXPECT_FALSE(staged.file.valid());
  EXPECT_EQ(Get("three"), "<absent>");
  EXPECT_EQ(Temporaries(), Strings{});
}

// What a killed writer left carries its mark (hidden and system), which a
// user's file of such a name lacks: one plain, one only hidden (as Windows
// users hide files, and as Wine shows every name that starts with a dot),
// one only a system file. Those stay, with the writer's own temporaries
// still at work.
TEST_F(WindowsFiles, LeftoverTemporariesGoWhileThoseBeingWrittenStay) {
  Put(".encryption-999999-1.tmp", "what a killed run left");
  ASSERT_NE(SetFileAttributesW(Long(Path(".encryption-999999-1.tmp")).c_str(),
                               FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
            FALSE);
  const std::pair<const char*, DWORD> users[] = {
      {".encryption-999999-3.tmp", FILE_ATTRIBUTE_NORMAL},
      {".encryption-999999-4.tmp", FILE_ATTRIBUTE_HIDDEN},
      {".encryption-999999-5.tmp", FILE_ATTRIBUTE_SYSTEM}};
  for (const auto& [name, attributes] : users) {
    Put(name, "a user's own");
    ASSERT_NE(SetFileAttributesW(Long(Path(name)).c_str(), attributes), FALSE);
  }
  Put("notes.tmp", "not the writer's");
  Handle folderNamedSo;
  ASSERT_EQ(OpenFolderAt(folder_, ".encryption-999999-2.tmp", true, &folderNamedSo).problem,
            FolderProblem::kNone);
  folderNamedSo.Reset();
  const std::string bytes = "in the midst";
  StagedFile staged = StageFileAt(folder_, "being-written", Bytes(bytes), bytes.size(), {});
  ASSERT_TRUE(staged.file.valid());
  Strings live = Temporaries();
  live.erase(std::remove(live.begin(), live.end(), ".encryption-999999-1.tmp"), live.end());
  live.erase(std::remove(live.begin(), live.end(), ".encryption-999999-2.tmp"), live.end());
  for (const auto& user : users) {
    live.erase(std::remove(live.begin(), live.end(), user.first), live.end());
  }
  ASSERT_EQ(live.size(), 1u);

  std::vector<std::string> removed;
  RemoveLeftoverTemporaries(folder_, &removed);
  EXPECT_EQ(removed, Strings{".encryption-999999-1.tmp"});
  EXPECT_EQ(Get(".encryption-999999-1.tmp"), "<absent>");
  EXPECT_EQ(Get("notes.tmp"), "not the writer's");
  for (const auto& user : users) EXPECT_EQ(Get(user.first), "a user's own") << user.first;
  EXPECT_EQ(KindOf(folder_, ".encryption-999999-2.tmp"), NameKind::kFolder);
  EXPECT_EQ(Get(live[0]), bytes);  // still there, still being written

  ASSERT_EQ(NameStagedFile(&staged, folder_, "being-written", {}).result, WriteResult::kWritten);
  removed.clear();
  RemoveLeftoverTemporaries(folder_, &removed);
  EXPECT_EQ(removed, Strings{});
  EXPECT_EQ(Get("being-written"), bytes);
}

TEST_F(WindowsFiles, DevicesAreToldByName) {
  const std::string bytes = "to nowhere";
  EXPECT_EQ(WriteFileAt(folder_, "NUL", Bytes(bytes), bytes.size(), {}).result,
            WriteResult::kWritten);
  EXPECT_EQ(WriteFileAt(folder_, "nul.txt", Bytes(bytes), bytes.size(), {.devices = false}).result,
            WriteResult::kNotRegular);
  EXPECT_EQ(WriteFileAt(folder_, "COM1", Bytes(bytes), bytes.size(), {}).result,
            WriteResult::kNotRegular);
  // None of them became a file of that name in the folder.
  EXPECT_EQ(Names(), Strings{});
}

TEST_F(WindowsFiles, PrivateFilesNameTheUserAloneAndReplaceNothing) {
  const std::string key = "0123456789abcdef0123456789abcdef\n";
  ASSERT_EQ(WriteNewPrivateFile(Path("key"), Bytes(key), key.size()), 0);
  EXPECT_EQ(Get("key"), key);
  EXPECT_EQ(WriteNewPrivateFile(Path("key"), Bytes("other"), 5), EEXIST);
  EXPECT_EQ(Get("key"), key);
  Handle sub;
  ASSERT_EQ(OpenFolderAt(folder_, "sub", true, &sub).problem, FolderProblem::kNone);
  EXPECT_EQ(WriteNewPrivateFile(Path("sub"), Bytes(key), key.size()), EISDIR);
  EXPECT_EQ(WriteNewPrivateFile(Path("none\\key"), Bytes(key), key.size()), ENOENT);
  // A device exists as /dev/null does on Linux: no key goes to it, lost.
  for (const std::string& device : {std::string("NUL"), Path("nul.txt"), Path("COM1")}) {
    EXPECT_EQ(WriteNewPrivateFile(device, Bytes(key), key.size()), EEXIST) << device;
  }
  EXPECT_EQ(Names(), (Strings{"key", "sub"}));
  EXPECT_EQ(Temporaries(), Strings{});

  // The access list names the user alone, and takes nothing from the
  // folder. Wine keeps no access lists: it makes one from the Unix mode of
  // the file (which it chose from ours), with SYSTEM beside the user and
  // no protection to tell, but no one else either.
  const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  PACL acl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(
      GetNamedSecurityInfoW(Long(Path("key")).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, &acl, nullptr, &descriptor),
      ERROR_SUCCESS);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_NE(GetSecurityDescriptorControl(descriptor, &control, &revision), FALSE);
  ASSERT_NE(acl, nullptr);
  if (!wine) {
    EXPECT_NE(control & SE_DACL_PROTECTED, 0) << "inherits from its folder";
    EXPECT_EQ(acl->AceCount, 1u);
  }
  HANDLE token = nullptr;
  ASSERT_NE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token), FALSE);
  std::vector<uint64_t> user(64);
  DWORD size = 0;
  ASSERT_NE(GetTokenInformation(token, TokenUser, user.data(),
                                static_cast<DWORD>(user.size() * sizeof(uint64_t)), &size),
            FALSE);
  CloseHandle(token);
  const PSID self = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
  uint64_t system[4] = {};
  DWORD systemSize = sizeof system;
  ASSERT_NE(CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &systemSize), FALSE);
  bool named = false;
  for (DWORD index = 0; index < acl->AceCount; ++index) {
    void* ace = nullptr;
    ASSERT_NE(GetAce(acl, index, &ace), FALSE);
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    ASSERT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    const PSID sid = &allowed->SidStart;
    if (EqualSid(sid, self) != FALSE) {
      named = true;
    } else {
      EXPECT_TRUE(wine && EqualSid(sid, system) != FALSE) << "another may open it: entry " << index;
    }
  }
  EXPECT_TRUE(named);
  LocalFree(descriptor);
}

// The program again, as a writer that stages |name| in |folder| and waits,
// holding the staged file, until it is killed: what a run killed in the
// midst of a batch leaves.
int StageAndWait(const std::string& folderPath, const std::string& name, const wchar_t* ready) {
  Handle folder;
  if (OpenFolderPath(folderPath, false, &folder) != 0) return 2;
  StagedFile staged = StageFileAt(folder, name.c_str(), Bytes("staged"), 6, {});
  if (!staged.file.valid()) return 3;
  const HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, ready);
  if (event == nullptr || SetEvent(event) == FALSE) return 4;
  Sleep(INFINITE);
  return 0;
}

TEST_F(WindowsFiles, WhatAKilledWriterLeftIsRemovedByTheNextRun) {
  const std::wstring ready = L"encryption-files-test-" + std::to_wstring(GetCurrentProcessId());
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, ready.c_str());
  ASSERT_NE(event, nullptr);
  wchar_t program[MAX_PATH];
  ASSERT_NE(GetModuleFileNameW(nullptr, program, MAX_PATH), 0u);
  std::wstring command = L"\"" + std::wstring(program) + L"\" --stage-and-wait \"" + Wide(root_) +
                         L"\" killed " + ready;
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child = {};
  ASSERT_NE(CreateProcessW(program, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                           &startup, &child),
            FALSE);
  CloseHandle(child.hThread);
  const HANDLE waited[] = {event, child.hProcess};
  const DWORD first = WaitForMultipleObjects(2, waited, FALSE, INFINITE);
  EXPECT_EQ(first, WAIT_OBJECT_0) << "the writer ended before it staged its file";
  const Strings held = Temporaries();
  EXPECT_EQ(held.size(), 1u);
  std::vector<std::string> removed;
  RemoveLeftoverTemporaries(folder_, &removed);
  EXPECT_EQ(removed, Strings{});  // its writer is still at work

  ASSERT_NE(TerminateProcess(child.hProcess, 9), FALSE);
  ASSERT_EQ(WaitForSingleObject(child.hProcess, INFINITE), WAIT_OBJECT_0);
  CloseHandle(child.hProcess);
  CloseHandle(event);
  RemoveLeftoverTemporaries(folder_, &removed);
  EXPECT_EQ(removed, held);
  EXPECT_EQ(Names(), Strings{});  // the destination never appeared
}

// Makes |link| a junction to the folder |target| (full paths), as anyone
// may on Windows; false where the file system makes no reparse points
// (Wine 8 refuses them, and its CreateSymbolicLinkW makes nothing).
bool MakeJunction(const std::string& link, const std::string& target) {
  if (CreateDirectoryW(Long(link).c_str(), nullptr) == FALSE) return false;
  const HANDLE folder =
      CreateFileW(Long(link).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return false;
  // The tag, the length of what follows, then the offsets and lengths of
  // the substitute name ("\??\C:\...") and of the printed one (none).
  const std::wstring substitute = L"\\??\\" + Long(target).substr(4);
  std::vector<uint8_t> data(8 + 8 + (substitute.size() + 2) * sizeof(wchar_t));
  const auto put16 = [&data](size_t at, size_t value) {
    data[at] = static_cast<uint8_t>(value);
    data[at + 1] = static_cast<uint8_t>(value >> 8);
  };
  const uint32_t tag = 0xA0000003;  // a mount point: a junction
  std::memcpy(data.data(), &tag, sizeof tag);
  put16(4, data.size() - 8);
  put16(8, 0);
  put16(10, substitute.size() * sizeof(wchar_t));
  put16(12, (substitute.size() + 1) * sizeof(wchar_t));
  put16(14, 0);
  std::memcpy(data.data() + 16, substitute.data(), substitute.size() * sizeof(wchar_t));
  DWORD got = 0;
  const bool made =
      DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, data.data(), static_cast<DWORD>(data.size()),
                      nullptr, 0, &got, nullptr) != FALSE;
  CloseHandle(folder);
  if (!made) RemoveDirectoryW(Long(link).c_str());
  return made && (GetFileAttributesW(Long(link).c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

TEST_F(WindowsFiles, AJunctionOrASymbolicLinkIsNeverFollowed) {
  Handle target;
  ASSERT_EQ(OpenFolderAt(folder_, "target", true, &target).problem, FolderProblem::kNone);
  Put("file", "through a link");
  if (!MakeJunction(Path("junction"), Path("target"))) {
    GTEST_SKIP() << "no reparse points here (Wine 8 makes none): see UnixFixture";
  }
  Handle opened;
  EXPECT_EQ(OpenFolderAt(folder_, "junction", true, &opened).problem, FolderProblem::kLink);
  EXPECT_EQ(KindOf(folder_, "junction"), NameKind::kLink);
  std::string text;
  ASSERT_TRUE(ReadLinkAt(folder_, "junction", &text));
  Identity identity, named;
  ASSERT_TRUE(IdentityOf(target, &identity));
  ASSERT_TRUE(FolderIdentity(text, &named)) << text;
  EXPECT_EQ(named, identity);
  const std::string bytes = "never through a link";
  EXPECT_EQ(
      WriteFileAt(folder_, "junction", Bytes(bytes), bytes.size(), {.refuseLinks = true}).result,
      WriteResult::kLink);
  std::vector<uint8_t> buffer(64);
  EXPECT_EQ(ReadSource(folder_, "junction", false, buffer.data(), buffer.size()).result,
            SourceResult::kLink);
  EXPECT_FALSE(RemoveEmptyFolderAt(folder_, "junction", identity));

  // A symbolic link to a file, where the user may make one.
  const bool symbolic =
      CreateSymbolicLinkW(Long(Path("symbolic")).c_str(), L"file",
                          SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != FALSE &&
      (Attributes("symbolic") & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if (symbolic) {
    EXPECT_EQ(ReadSource(folder_, "symbolic", false, buffer.data(), buffer.size()).result,
              SourceResult::kLink);
    const SourceRead followed = ReadSource(folder_, "symbolic", true, buffer.data(), buffer.size());
    EXPECT_EQ(followed.result, SourceResult::kRead);
    EXPECT_EQ(KindOf(folder_, "symbolic"), NameKind::kLink);
    ASSERT_TRUE(ReadLinkAt(folder_, "symbolic", &text));
    EXPECT_EQ(text, "file");
  }
  std::vector<Entry> entries;
  ASSERT_EQ(ListFolder(folder_, &entries), 0);
  for (const Entry& entry : entries) {
    if (entry.name == "junction") {
      EXPECT_EQ(entry.kind, EntryKind::kLinkToFolder);
    } else if (entry.name == "symbolic") {
      EXPECT_EQ(entry.kind, EntryKind::kLink);
    }
  }
}

// The Linux side's fixture (unix_fixture.sh), under Wine.
class UnixFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* path = std::getenv("ENCRYPTION_UNIX_FIXTURE");
    if (path == nullptr) GTEST_SKIP() << "no ENCRYPTION_UNIX_FIXTURE: not run by ctest under Wine";
    path_ = path;
    ASSERT_EQ(OpenFolderPath(path_, false, &folder_), 0) << path_;
  }
  std::string path_;
  Handle folder_;
};

TEST_F(UnixFixture, ALinkToAFolderIsNeverFollowed) {
  Handle opened;
  EXPECT_EQ(OpenFolderAt(folder_, "link-to-folder", false, &opened).problem, FolderProblem::kLink);
  EXPECT_EQ(OpenFolderAt(folder_, "link-to-folder", true, &opened).problem, FolderProblem::kLink);
  EXPECT_FALSE(opened.valid());
  EXPECT_EQ(KindOf(folder_, "link-to-folder"), NameKind::kLink);
  std::vector<Entry> entries;
  ASSERT_EQ(ListFolder(folder_, &entries), 0);
  bool listed = false;
  for (const Entry& entry : entries) {
    if (entry.name != "link-to-folder") continue;
    listed = true;
    EXPECT_EQ(entry.kind, EntryKind::kLinkToFolder);
  }
  EXPECT_TRUE(listed);
  const std::string bytes = "never through a link";
  EXPECT_EQ(
      WriteFileAt(folder_, "link-to-folder", Bytes(bytes), bytes.size(), {.refuseLinks = true})
          .result,
      WriteResult::kLink);
  EXPECT_EQ(WriteFileAt(folder_, "link-to-folder", Bytes(bytes), bytes.size(),
                        {.replace = false, .refuseLinks = true})
                .result,
            WriteResult::kLink);
  EXPECT_EQ(RemoveEmptyFolderAt(folder_, "link-to-folder", Identity{}), false);
  // A path named on the command line is followed, links and all.
  Identity throughLink, sub;
  ASSERT_TRUE(FolderIdentity(path_ + "\\link-to-folder", &throughLink));
  ASSERT_TRUE(FolderIdentity(path_ + "\\sub", &sub));
  EXPECT_EQ(throughLink, sub);
}

TEST_F(UnixFixture, InPlaceWhereTheFolderTakesNoNewFile) {
  Handle inPlace;
  if (OpenFolderAt(folder_, "in-place", false, &inPlace).problem != FolderProblem::kNone) {
    GTEST_SKIP() << "no folder that takes no new file could be made here";
  }
  const std::string bytes = "new";
  WriteOutcome outcome =
      WriteFileAt(inPlace, "old", Bytes(bytes), bytes.size(), {.inPlace = false});
  EXPECT_EQ(outcome.result, WriteResult::kFailed);
  EXPECT_EQ(outcome.error, EACCES);
  const std::string old = GetPath(path_ + "\\in-place\\old");
  EXPECT_EQ(old, "old bytes, longer than the new");
  outcome = WriteFileAt(inPlace, "old", Bytes(bytes), bytes.size(), {});
  EXPECT_EQ(outcome.result, WriteResult::kWritten);
  EXPECT_EQ(GetPath(path_ + "\\in-place\\old"), "new");
  // A new file cannot be made there at all, and none that exists is replaced.
  outcome = WriteFileAt(inPlace, "fresh", Bytes(bytes), bytes.size(), {});
  EXPECT_EQ(outcome.result, WriteResult::kFailed);
  EXPECT_EQ(outcome.error, EACCES);
  EXPECT_EQ(WriteFileAt(inPlace, "old", Bytes(bytes), bytes.size(), {.replace = false}).result,
            WriteResult::kExists);
  // A file with other hard links, which would all see the bytes written in
  // place, only where links are not refused.
  EXPECT_EQ(
      WriteFileAt(inPlace, "linked", Bytes(bytes), bytes.size(), {.refuseLinks = true}).result,
      WriteResult::kHardLinked);
  EXPECT_EQ(GetPath(path_ + "\\in-place\\linked-too"), "linked bytes");
  EXPECT_EQ(WriteFileAt(inPlace, "linked", Bytes(bytes), bytes.size(), {}).result,
            WriteResult::kWritten);
  EXPECT_EQ(GetPath(path_ + "\\in-place\\linked-too"), "new");
}

}  // namespace
}  // namespace platform

// A run of the tests, or (--stage-and-wait FOLDER NAME EVENT) the writer
// that one of them kills. This main is the program's own: the linker then
// takes none from gtest_main's archive.
int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--stage-and-wait") {
    return platform::StageAndWait(argv[2], argv[3], platform::Wide(argv[4]).c_str());
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
