// Replacing the settings file with the Win32 file functions: the new content takes the old
// one's place in one step, and every refusal leaves the old file byte for byte and no temporary
// file behind. Under Wine, as on Windows, the read-only attribute refuses the save whoever runs
// it, so these cases need no unprivileged user.
#include <gtest/gtest.h>
#include <windows.h>

#include <set>
#include <stdexcept>
#include <string>

#include "SettingsFixture.h"
#include "UnitSupport.h"
#include "WineSupport.h"
#include "platform/file/SafeSave.h"

namespace vanto::test {
namespace {

namespace fs = std::filesystem;
using Names = std::set<std::string>;

constexpr Status kSharingViolation = static_cast<Status>(0x80070020u);  // ERROR_SHARING_VIOLATION
constexpr Status kPathNotFound = static_cast<Status>(0x80070003u);      // ERROR_PATH_NOT_FOUND

void Writes(const std::string& bytes, const fs::path& file) { WriteBytes(file, bytes); }

class SafeSaveTest : public ::testing::Test {
 protected:
  // The file may be made writable again for the folder's removal.
  void TearDown() override {
    for (const auto& name : m_folder.Names()) {
      SetFileAttributesW((m_folder.Path() / name).c_str(), FILE_ATTRIBUTE_NORMAL);
    }
  }

  static void ExpectRefused(const std::function<void()>& save, Status status) {
    try {
      save();
      ADD_FAILURE() << "the save went through";
    } catch (const CStatusError& e) {
      EXPECT_EQ(e.GetKind(), ErrorKind::SaveRefused);
      EXPECT_EQ(e.GetStatus(), status);
      EXPECT_FALSE(e.GetDescription().empty()) << "the system's text for it";
    }
  }

  CurrentFolder m_folder;
};

TEST_F(SafeSaveTest, NewContentReplacesTheFileAndNothingIsLeftBehind) {
  WriteBytes(kSettings, "old");
  const fs::path target = file::ResolveTarget(kSettings);
  EXPECT_TRUE(file::Exists(target));
  file::CheckWritable(target);
  file::ReplaceWith(target, [](const fs::path& temporary) {
    EXPECT_EQ(fs::absolute(temporary).parent_path(), fs::current_path()) << "beside the target";
    Writes("new\r\n", temporary);
  });
  EXPECT_EQ(ReadBytes(kSettings), "new\r\n");
  EXPECT_EQ(m_folder.Names(), Names{kSettings});
}

TEST_F(SafeSaveTest, MissingFileIsCreated) {
  const fs::path target = file::ResolveTarget(kSettings);
  EXPECT_FALSE(file::Exists(target));
  file::CheckWritable(target);
  file::ReplaceWith(target, [](const fs::path& temporary) { Writes("<Property/>", temporary); });
  EXPECT_EQ(ReadBytes(kSettings), "<Property/>");
  EXPECT_EQ(m_folder.Names(), Names{kSettings});
}

TEST_F(SafeSaveTest, FailedWriteLeavesTheOldFileAndNoTemporaryFile) {
  WriteBytes(kSettings, "old");
  ExpectRefused(
      [] {
        file::ReplaceWith(kSettings, [](const fs::path& temporary) {
          Writes("half a docu", temporary);
          throw CStatusError(kFail, u"the DOM could not write");
        });
      },
      kFail);
  // Anything else that a writer throws passes as it is, with the same cleaning up.
  EXPECT_THROW(
      file::ReplaceWith(kSettings, [](const fs::path&) { throw std::runtime_error("no memory"); }),
      std::runtime_error);
  EXPECT_EQ(ReadBytes(kSettings), "old");
  EXPECT_EQ(m_folder.Names(), Names{kSettings});
}

TEST_F(SafeSaveTest, FolderThatDoesNotExistIsRefused) {
  ExpectRefused([] { file::ReplaceWith("no-such-folder/VantoConfig.xml", [](const fs::path&) {}); },
                kPathNotFound);
  EXPECT_TRUE(m_folder.Names().empty());
}

TEST_F(SafeSaveTest, ReadOnlyAttributeIsRefusedBeforeAnythingIsWritten) {
  WriteBytes(kSettings, "kept");
  ASSERT_TRUE(SetFileAttributesW(fs::path(kSettings).c_str(), FILE_ATTRIBUTE_READONLY));
  ExpectRefused([] { file::CheckWritable(kSettings); }, kAccessDenied);
  EXPECT_EQ(ReadBytes(kSettings), "kept");
  EXPECT_EQ(GetFileAttributesW(fs::path(kSettings).c_str()) & FILE_ATTRIBUTE_READONLY,
            static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
}

TEST_F(SafeSaveTest, FileThatAnotherProgramHoldsIsRefused) {
  WriteBytes(kSettings, "kept");
  // The game, say, has it open and lets others only read.
  const HANDLE held = CreateFileW(fs::path(kSettings).c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  ExpectRefused([] { file::CheckWritable(kSettings); }, kSharingViolation);
  CloseHandle(held);
  EXPECT_EQ(ReadBytes(kSettings), "kept");
}

TEST_F(SafeSaveTest, KeptCopyHoldsTheBytesAndReplacesAnOlderCopy) {
  const std::string bytes("\xEF\xBB\xBF<Property>\x93\xFA\r\n\0</Propert", 27);
  WriteBytes(kSettings, bytes);
  WriteBytes(kBackup, "an older copy, longer than the new one ...");
  file::KeepCopy(kSettings, kBackup);
  EXPECT_EQ(ReadBytes(kBackup), bytes);
  EXPECT_EQ(ReadBytes(kSettings), bytes);
  EXPECT_EQ(m_folder.Names(), (Names{kSettings, kBackup}));
}

TEST_F(SafeSaveTest, ReplacedFileKeepsItsAttributes) {
  if (UnderWine()) GTEST_SKIP() << "Wine's ReplaceFileW does not carry the attributes over";
  WriteBytes(kSettings, "old");
  ASSERT_TRUE(SetFileAttributesW(fs::path(kSettings).c_str(), FILE_ATTRIBUTE_HIDDEN));
  file::ReplaceWith(kSettings, [](const fs::path& temporary) { Writes("new", temporary); });
  EXPECT_EQ(ReadBytes(kSettings), "new");
  EXPECT_NE(GetFileAttributesW(fs::path(kSettings).c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
}

// The same refusals through the settings file, as OK meets them.
using SettingsSaveTest = SettingsTest;

TEST_F(SettingsSaveTest, ReadOnlyOrHeldSettingsFileIsRefusedAndStaysAsItWas) {
  const std::string before = SettingsWith("23", "Beta", "0");
  WriteSettings(before);
  const fs::path file = kSettings;
  for (const bool readOnly : {true, false}) {
    SCOPED_TRACE(readOnly ? "read-only attribute" : "held by another program");
    HANDLE held = INVALID_HANDLE_VALUE;
    if (readOnly) {
      ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
    } else {
      held = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                         nullptr);
      ASSERT_NE(held, INVALID_HANDLE_VALUE);
    }
    CSettingsFile settings(&m_adapters);
    ASSERT_EQ(settings.Open(), 1);
    settings.SetFormatIndex(0);
    settings.SetAdapterIndex(2);
    settings.SetUseYUV(1);
    try {
      settings.Save();
      ADD_FAILURE() << "the save went through";
    } catch (const CStatusError& e) {
      EXPECT_EQ(e.GetKind(), ErrorKind::SaveRefused);
      EXPECT_EQ(e.GetStatus(), readOnly ? kAccessDenied : kSharingViolation);
    }
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(SettingsBytes(), before);
    EXPECT_EQ(m_folder.Names(), Names{kSettings});
  }
}

}  // namespace
}  // namespace vanto::test
