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
constexpr DWORD kShareAllModes = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

void Writes(const std::string& bytes, const file::OpenFile& file) {
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(reinterpret_cast<HANDLE>(file.handle), bytes.data(),
                        static_cast<DWORD>(bytes.size()), &written, nullptr));
  ASSERT_EQ(written, bytes.size());
}

bool IsTemporaryName(const std::string& name) {
  const std::string prefix = std::string(kSettings) + ".tmp-";
  return name.size() == prefix.size() + 6 && name.starts_with(prefix);
}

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
  file::ReplaceWith(target, [](const file::OpenFile& temporary) {
    EXPECT_EQ(fs::absolute(temporary.path).parent_path(), fs::current_path())
        << "beside the target";
    Writes("new\r\n", temporary);
  });
  EXPECT_EQ(ReadBytes(kSettings), "new\r\n");
  EXPECT_EQ(m_folder.Names(), Names{kSettings});
}

TEST_F(SafeSaveTest, MissingFileIsCreated) {
  const fs::path target = file::ResolveTarget(kSettings);
  EXPECT_FALSE(file::Exists(target));
  file::CheckWritable(target);
  file::ReplaceWith(target,
                    [](const file::OpenFile& temporary) { Writes("<Property/>", temporary); });
  EXPECT_EQ(ReadBytes(kSettings), "<Property/>");
  EXPECT_EQ(m_folder.Names(), Names{kSettings});
}

TEST_F(SafeSaveTest, FailedWriteLeavesTheOldFileAndNoTemporaryFile) {
  WriteBytes(kSettings, "old");
  ExpectRefused(
      [] {
        file::ReplaceWith(kSettings, [](const file::OpenFile& temporary) {
          Writes("half a docu", temporary);
          throw CStatusError(kFail, u"the DOM could not write");
        });
      },
      kFail);
  // Anything else that a writer throws passes as it is, with the same cleaning up.
  EXPECT_THROW(file::ReplaceWith(
                   kSettings, [](const file::OpenFile&) { throw std::runtime_error("no memory"); }),
               std::runtime_error);
  EXPECT_EQ(ReadBytes(kSettings), "old");
  EXPECT_EQ(m_folder.Names(), Names{kSettings});
}

TEST_F(SafeSaveTest, FolderThatDoesNotExistIsRefused) {
  ExpectRefused(
      [] { file::ReplaceWith("no-such-folder/VantoConfig.xml", [](const file::OpenFile&) {}); },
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
  WriteBytes(kSettings, "old");
  ASSERT_TRUE(SetFileAttributesW(fs::path(kSettings).c_str(), FILE_ATTRIBUTE_HIDDEN));
  file::ReplaceWith(kSettings, [](const file::OpenFile& temporary) { Writes("new", temporary); });
  EXPECT_EQ(ReadBytes(kSettings), "new");
  EXPECT_NE(GetFileAttributesW(fs::path(kSettings).c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
}

TEST_F(SafeSaveTest, TemporaryFileIsHeldWithoutSharingUntilItHasReplacedTheFile) {
  WriteBytes(kSettings, "old");
  file::ReplaceWith(kSettings, [this](const file::OpenFile& temporary) {
    Writes("new", temporary);
    const Names names = m_folder.Names();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(IsTemporaryName(*std::next(names.begin()))) << *std::next(names.begin());
    // What the next save does to a leftover fails on this one, and so does any other open.
    EXPECT_FALSE(DeleteFileW(temporary.path.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    const HANDLE other = CreateFileW(temporary.path.c_str(), GENERIC_READ, kShareAllModes, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(other, INVALID_HANDLE_VALUE);
    if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
  });
  EXPECT_EQ(ReadBytes(kSettings), "new");
  EXPECT_EQ(m_folder.Names(), Names{kSettings});
}

TEST_F(SafeSaveTest, LeftoversOfKilledSavesAreRemovedButNotOneThatARunningSaveHolds) {
  WriteBytes(kSettings, "old");
  const std::string half = "<?xml version=\"1.0\"?>\r\n<Property><DX9Gra";
  for (const char* leftover : {"VantoConfig.xml.tmp-A1b2C3", "vantoconfig.XML.tmp-zzzzzz"}) {
    WriteBytes(leftover, half);
  }
  const Names others = {"VantoConfig.xml.tmp-abcde", "VantoConfig.xml.tmp-abcdefg",
                        "VantoConfig.xml.tmp-ab.de", "Other.xml.tmp-abcdef", kBackup};
  for (const auto& name : others) WriteBytes(name, half);
  const std::string held = "VantoConfig.xml.tmp-HeLd00";
  WriteBytes(held, half);
  // Another save, still running, holds its file as the program does: without FILE_SHARE_DELETE.
  const HANDLE running =
      CreateFileW(fs::path(held).c_str(), GENERIC_READ | GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(running, INVALID_HANDLE_VALUE);
  file::ReplaceWith(kSettings, [](const file::OpenFile& temporary) { Writes("new", temporary); });
  Names after = others;
  after.insert({kSettings, held});
  EXPECT_EQ(m_folder.Names(), after);
  CloseHandle(running);
  EXPECT_EQ(ReadBytes(held), half);

  file::ReplaceWith(kSettings, [](const file::OpenFile& temporary) { Writes("newer", temporary); });
  after.erase(held);
  EXPECT_EQ(m_folder.Names(), after);
  EXPECT_EQ(ReadBytes(kSettings), "newer");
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
