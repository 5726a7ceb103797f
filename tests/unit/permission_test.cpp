// Read-only files and folders. Permission bits stop nothing for root, so this program must run
// as an unprivileged user (run_unprivileged.sh does that), and fails when it is root.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "SettingsFixture.h"

namespace vanto::test {
namespace {

using Names = std::set<std::string>;

// Saves settings where permission bits stand in the way, then checks the outcome and what is left
// on disk. A test writes its starting file first and takes permissions away afterwards, because a
// read-only folder would keep the file from being created. Refusals go through ExpectRefused,
// while the test of a successful save calls ChangeAndSave itself. The last test makes the write
// fail halfway with a file size limit.
class PermissionTest : public SettingsTest {
 protected:
  void SetUp() override {
    ASSERT_NE(::geteuid(), 0u) << "running as root tests no permission: use run_unprivileged.sh";
    SettingsTest::SetUp();
  }
  // The folder must be writable again for its removal.
  void TearDown() override { ::chmod(m_folder.Path().c_str(), 0700); }

  // 0555 forbids creating, renaming and removing entries, while writing to an existing file still
  // depends on that file's own bits.
  void ReadOnlyFolder() { ASSERT_EQ(::chmod(m_folder.Path().c_str(), 0555), 0); }

  // An empty first argument means that there is no file to compare. The exact set of names also
  // catches a temporary file left behind.
  void ExpectRefused(const std::string& unchanged, const Names& names) {
    CSettingsFile settings(&m_adapters);
    try {
      ChangeAndSave(settings);
      ADD_FAILURE() << "the save went through";
    } catch (const CStatusError& e) {
      EXPECT_EQ(e.GetKind(), ErrorKind::SaveRefused);
      EXPECT_EQ(e.GetStatus(), kAccessDenied);
      EXPECT_FALSE(e.GetDescription().empty());
    }
    if (!unchanged.empty()) {
      EXPECT_EQ(SettingsBytes(), unchanged);
    }
    EXPECT_EQ(m_folder.Names(), names);
  }
};

const std::string kFile = SettingsWith("22", "Alpha", "-1");

TEST_F(PermissionTest, ReadOnlyFileIsRefused) {
  WriteSettings(kFile);
  // The folder stays writable, so a new file could be renamed over this one; the save must still
  // respect the file's own bits.
  ASSERT_EQ(::chmod(kSettings, 0444), 0);
  ExpectRefused(kFile, Names{kSettings});
}

TEST_F(PermissionTest, ReadOnlyFolderWithAWritableFileIsWrittenInPlace) {
  WriteSettings(kFile);
  // Sets the mode outright, so the comparison below does not depend on the umask.
  ASSERT_EQ(::chmod(kSettings, 0640), 0);
  struct stat before {};
  ASSERT_EQ(::stat(kSettings, &before), 0);
  ReadOnlyFolder();
  {
    CSettingsFile settings(&m_adapters);
    ChangeAndSave(settings);
  }
  struct stat after {};
  ASSERT_EQ(::stat(kSettings, &after), 0);
  // The same inode shows that the file was rewritten and not replaced by a new one.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  const LoadedFile saved(kSettings);
  EXPECT_EQ(saved.Text(u"//Format"), u"23");
  EXPECT_EQ(saved.Text(u"//DeviceName"), u"Gamma Card");
  EXPECT_EQ(saved.Text(u"//UseYUV"), u"0");
  EXPECT_EQ(m_folder.Names(), Names{kSettings});
}

TEST_F(PermissionTest, ReadOnlyFolderWithAReadOnlyFileIsRefused) {
  WriteSettings(kFile);
  ASSERT_EQ(::chmod(kSettings, 0444), 0);
  ReadOnlyFolder();
  ExpectRefused(kFile, Names{kSettings});
}

TEST_F(PermissionTest, ReadOnlyFolderWithoutAFileIsRefused) {
  ReadOnlyFolder();
  ExpectRefused({}, Names{});
}

TEST_F(PermissionTest, UnreadableFileInAReadOnlyFolderCannotBeKeptSoNothingIsSaved) {
  const std::string broken = "<Property><unclosed>";
  WriteSettings(broken);
  ReadOnlyFolder();
  ExpectRefused(broken, Names{kSettings});
}

TEST_F(PermissionTest, FailedWriteInPlacePutsTheOldBytesBack) {
  WriteSettings(kFile);
  ReadOnlyFolder();
  // The new document, with a long description, no longer fits; the old one still does.
  UseAdapters({"Alpha", "Beta", std::string(511, 'g')});
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  // SIGXFSZ would end the process by default; when it is ignored, the write past the limit fails
  // with an error instead.
  auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit lowered = old;
  // Room for the old bytes plus 100, while exchanging "Alpha" for 511 bytes alone adds 506. Only
  // the soft limit is lowered, so the process may raise it again afterwards.
  lowered.rlim_cur = kFile.size() + 100;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
  {
    CSettingsFile settings(&m_adapters);
    try {
      ChangeAndSave(settings);
      ADD_FAILURE() << "the save went through";
    } catch (const CStatusError& e) {
      EXPECT_EQ(e.GetKind(), ErrorKind::SaveRefused);
    }
  }
  ::setrlimit(RLIMIT_FSIZE, &old);
  // Limit and handler belong to the whole process, so both are put back before the remaining
  // checks.
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(SettingsBytes(), kFile);
  EXPECT_EQ(m_folder.Names(), Names{kSettings});
}

}  // namespace
}  // namespace vanto::test
