/* private_file_test.cpp -- an owner-only file as the system shows it: its permission bits, or its access list */
#include <gtest/gtest.h>

#include <string>

#include "wine_todo.h"
#include "platform/file_system.h"
#include "test_files.h"

#ifdef _WIN32
#include <windows.h>
#include <aclapi.h>
#else
#include <sys/stat.h>
#endif

namespace {

const struct {
  const char *what;
  int disposition;
} kPrivateKinds[] = {
    {"SYSTEM_CREATE_PRIVATE", SYSTEM_CREATE_PRIVATE},
    {"SYSTEM_CREATE_PARTIAL", SYSTEM_CREATE_PARTIAL},
};

/* Makes the file as the program does, and checks that its owner can write
   and read it through the handle. */
void MakeOwnerOnly(const std::string &path, int disposition) {
  SystemFile file;
  ASSERT_EQ(SystemOpen(path.c_str(), SYSTEM_ACCESS_READWRITE, disposition, &file), 0);
  EXPECT_EQ(SystemWrite(file, "own", 3), 0);
  char back[3] = {0};
  uint32_t done = 0;
  EXPECT_EQ(SystemSeek(file, 0, SYSTEM_SEEK_BEGIN, nullptr), 0);
  EXPECT_EQ(SystemRead(file, back, sizeof back, &done), 0);
  EXPECT_EQ(std::string(back, done), "own");
  EXPECT_EQ(SystemClose(file), 0);
}

#ifdef _WIN32
/* The user of this process's token, in buffer. */
PSID ProcessUser(BYTE (&buffer)[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE]) {
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
  DWORD size = 0;
  BOOL got = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size);
  CloseHandle(token);
  return got ? ((TOKEN_USER *)buffer)->User.Sid : nullptr;
}
#endif

}  // namespace

/* 0600 on POSIX, whatever the umask. On Windows an access list of one
   entry, the user's, and nothing taken from the folder. Wine keeps no access list of a file: asked for one, it makes it from the
   Unix bits, with an entry for SYSTEM before the user's and without the
   protection; what it must still show is that nobody else has an entry. */
TEST(OwnerOnlyFile, NobodyButTheOwnerMayUseIt) {
#ifndef _WIN32
  for (const auto &kind : kPrivateKinds) {
    for (mode_t mask : {(mode_t)0, (mode_t)022, (mode_t)077}) {
      SCOPED_TRACE(std::string(kind.what) + ", umask " + std::to_string(mask));
      TestFolder folder;
      std::string path = PathIn(folder.path, "own.tmp");
      mode_t saved = umask(mask);
      MakeOwnerOnly(path, kind.disposition);
      umask(saved);
      EXPECT_EQ(TestFileMode(path) & 07777, 0600);
    }
  }
#else
  BYTE userBuffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  PSID user = ProcessUser(userBuffer);
  ASSERT_NE(user, nullptr) << "no token user: error " << GetLastError();
  bool wine = RunningUnderWine();
  for (const auto &kind : kPrivateKinds) {
    SCOPED_TRACE(kind.what);
    TestFolder folder;
    std::string path = PathIn(folder.path, "own.tmp");
    MakeOwnerOnly(path, kind.disposition);

    PACL list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD code = GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                       nullptr, nullptr, &list, nullptr, &descriptor);
    ASSERT_EQ(code, (DWORD)ERROR_SUCCESS);
    ASSERT_NE(list, nullptr) << "no access list: everyone may use the file";
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
    int userEntries = 0, systemEntries = 0, otherEntries = 0;
    DWORD userMask = 0;
    for (DWORD i = 0; i < list->AceCount; i++) {
      ACE_HEADER *header = nullptr;
      ASSERT_TRUE(GetAce(list, i, (void **)&header));
      if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
      ACCESS_ALLOWED_ACE *entry = (ACCESS_ALLOWED_ACE *)header;
      PSID sid = (PSID)&entry->SidStart;
      if (EqualSid(sid, user)) {
        userEntries++;
        userMask |= entry->Mask;
      } else if (IsWellKnownSid(sid, WinLocalSystemSid)) {
        systemEntries++;
      } else {
        otherEntries++;
      }
    }
    LocalFree(descriptor);
    EXPECT_EQ(userEntries, 1) << "got " << userEntries << " entries of the user, expected 1";
    EXPECT_EQ(otherEntries, 0) << "got " << otherEntries << " entries of others, expected none";
    const DWORD kUse = FILE_GENERIC_READ | FILE_GENERIC_WRITE | DELETE;
    EXPECT_EQ(userMask & kUse, kUse) << "got mask " << std::hex << userMask;
    if (!wine) EXPECT_EQ(userMask & FILE_EXECUTE, 0u) << "got mask " << std::hex << userMask;
    TODO_WINE_EXPECT_EQ(0, 1, systemEntries,
                        "the access list Wine reads back is made from the Unix mode bits, and "
                        "always has an entry for SYSTEM");
    TODO_WINE_EXPECT_EQ(true, false, (control & SE_DACL_PROTECTED) != 0,
                        "the access list Wine reads back is made from the Unix mode bits, and is "
                        "never protected");
  }
#endif
}
