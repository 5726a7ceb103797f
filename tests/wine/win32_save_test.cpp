// The Win32 file backend of the save: the new content takes the old one's place in one step,
// every refusal leaves the old file byte for byte and no temporary file behind, and the steps of
// a save in place keep every old byte until the new ones are written; what every backend must do
// is in the shared suite, unit/safe_save_conformance_test.cpp. Under Wine, as on Windows, the
// read-only attribute refuses the save whoever runs it, so these cases need no unprivileged user.
#include <gtest/gtest.h>
#include <objidl.h>
#include <windows.h>

#include <memory>
#include <set>
#include <stdexcept>
#include <string>

#include "SettingsFixture.h"
#include "UnitSupport.h"
#include "WineSupport.h"
#include "platform/file/SafeSave.h"
#include "platform/file/win32/SafeSaveSeam.h"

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

// A replacement of target holding bytes, put in its place.
void Replace(const fs::path& target, const std::string& bytes) {
  const std::unique_ptr<file::Replacement> replacement = file::ReplacementBeside(target);
  ASSERT_TRUE(replacement) << "the folder takes new files";
  Writes(bytes, replacement->File());
  replacement->Commit();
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
  const auto replacement = file::ReplacementBeside(target);
  ASSERT_TRUE(replacement);
  EXPECT_EQ(fs::absolute(replacement->File().path).parent_path(), fs::current_path())
      << "beside the target";
  Writes("new\r\n", replacement->File());
  replacement->Commit();
  EXPECT_EQ(ReadBytes(kSettings), "new\r\n");
  EXPECT_EQ(m_folder.Names(), Names{kSettings});
}

TEST_F(SafeSaveTest, MissingFileIsCreated) {
  const fs::path target = file::ResolveTarget(kSettings);
  EXPECT_FALSE(file::Exists(target));
  file::CheckWritable(target);
  Replace(target, "<Property/>");
  EXPECT_EQ(ReadBytes(kSettings), "<Property/>");
  EXPECT_EQ(m_folder.Names(), Names{kSettings});
}

TEST_F(SafeSaveTest, FolderThatDoesNotExistIsRefused) {
  ExpectRefused([] { file::ReplacementBeside("no-such-folder/VantoConfig.xml"); }, kPathNotFound);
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

TEST_F(SafeSaveTest, ReplacedFileKeepsItsAttributes) {
  WriteBytes(kSettings, "old");
  ASSERT_TRUE(SetFileAttributesW(fs::path(kSettings).c_str(), FILE_ATTRIBUTE_HIDDEN));
  Replace(kSettings, "new");
  EXPECT_EQ(ReadBytes(kSettings), "new");
  EXPECT_NE(GetFileAttributesW(fs::path(kSettings).c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
}

TEST_F(SafeSaveTest, TemporaryFileIsHeldWithoutSharingUntilItHasReplacedTheFile) {
  WriteBytes(kSettings, "old");
  const auto replacement = file::ReplacementBeside(kSettings);
  ASSERT_TRUE(replacement);
  const file::OpenFile temporary = replacement->File();
  Writes("new", temporary);
  const Names names = m_folder.Names();
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(IsTemporaryName(*std::next(names.begin()))) << *std::next(names.begin());
  // What the next save does to a leftover fails on this one, and so does any other open.
  EXPECT_FALSE(DeleteFileW(temporary.path.c_str()));
  const HANDLE other = CreateFileW(temporary.path.c_str(), GENERIC_READ, kShareAllModes, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(other, INVALID_HANDLE_VALUE);
  if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
  replacement->Commit();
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
  Replace(kSettings, "new");
  Names after = others;
  after.insert({kSettings, held});
  EXPECT_EQ(m_folder.Names(), after);
  CloseHandle(running);
  EXPECT_EQ(ReadBytes(held), half);

  Replace(kSettings, "newer");
  after.erase(held);
  EXPECT_EQ(m_folder.Names(), after);
  EXPECT_EQ(ReadBytes(kSettings), "newer");
}

// The temporary file is to be deleted from its creation until Commit clears that. The one call
// that sets and clears it fails while this is alive: on the clear (FALSE) or on the mark (TRUE).
class DispositionFault {
 public:
  explicit DispositionFault(BOOL failing) {
    Failing() = failing;
    Real() = file::seam::ReplaceSetDisposition(&Set);
  }
  ~DispositionFault() { file::seam::ReplaceSetDisposition(Real()); }
  DispositionFault(const DispositionFault&) = delete;
  DispositionFault& operator=(const DispositionFault&) = delete;

 private:
  static BOOL Set(HANDLE file, BOOL deleteFile) {
    if (deleteFile == Failing()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    return Real()(file, deleteFile);
  }
  static BOOL& Failing() {
    static BOOL failing = FALSE;
    return failing;
  }
  static file::seam::SetDisposition& Real() {
    static file::seam::SetDisposition real = nullptr;
    return real;
  }
};

// A file still to be deleted is never renamed over the settings file: the rename would succeed,
// and the settings file would go when the handle closes (so Wine 8 does).
TEST_F(SafeSaveTest, MarkThatCannotBeClearedRefusesTheSaveAndTheOldFileStays) {
  WriteBytes(kSettings, "old\r\n");
  const DispositionFault fault(FALSE);
  {
    const auto replacement = file::ReplacementBeside(kSettings);
    ASSERT_TRUE(replacement);
    Writes("new", replacement->File());
    ExpectRefused([&] { replacement->Commit(); }, kAccessDenied);
  }
  EXPECT_EQ(ReadBytes(kSettings), "old\r\n");
  EXPECT_EQ(m_folder.Names(), Names{kSettings});
}

// Without the mark the save goes on as before, and a dropped replacement still goes.
TEST_F(SafeSaveTest, MarkThatCannotBeSetLeavesTheSaveAsItWas) {
  WriteBytes(kSettings, "old");
  const DispositionFault fault(TRUE);
  {
    const auto dropped = file::ReplacementBeside(kSettings);
    ASSERT_TRUE(dropped);
    Writes("half", dropped->File());
  }
  EXPECT_EQ(m_folder.Names(), Names{kSettings});
  Replace(kSettings, "new");
  EXPECT_EQ(ReadBytes(kSettings), "new");
  EXPECT_EQ(m_folder.Names(), Names{kSettings});
}

// The steps of a save in place.
using InPlaceTest = SafeSaveTest;

TEST_F(InPlaceTest, OverwriteReplacesEveryByteAndCutsWhatIsBeyond) {
  for (const std::string& fresh :
       {std::string("short"), std::string(100000, 'x') + "\r\n", std::string()}) {
    WriteBytes(kSettings, std::string(300, 'o'));
    file::Overwrite(kSettings, fresh);
    EXPECT_EQ(file::ReadBytes(kSettings), fresh);
  }
  EXPECT_EQ(m_folder.Names(), Names{kSettings});
  ExpectRefused([] { file::Overwrite("absent.xml", "x"); }, static_cast<Status>(0x80070002u));
  EXPECT_EQ(m_folder.Names(), Names{kSettings}) << "nothing made by the name";
}

TEST_F(InPlaceTest, RecoveryCopyIsMadeOnceOutsideTheFolderAndNamedForTheFullPath) {
  const fs::path copy = file::RecoveryCopyOf(fs::absolute(kSettings));
  wchar_t local[MAX_PATH] = {};
  ASSERT_GT(GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH), 0u);
  EXPECT_EQ(copy.parent_path(), fs::path(local) / L"VantoConfig");
  EXPECT_TRUE(copy.filename().wstring().starts_with(L"VantoConfig.xml.")) << copy;
  // The same file, in whatever case its folder is spelt, and another folder's file has a copy
  // of its own.
  std::wstring folder = fs::current_path().native();
  CharLowerBuffW(folder.data(), static_cast<DWORD>(folder.size()));
  EXPECT_EQ(file::RecoveryCopyOf(fs::path(folder) / kSettings), copy);
  EXPECT_NE(file::RecoveryCopyOf(fs::current_path() / "sub" / kSettings), copy);

  std::error_code ignored;
  fs::remove(copy, ignored);
  const std::string old("<Property>\x93\xFA</Prop\0erty>", 26);
  file::CreateFlushed(copy, old);
  EXPECT_EQ(file::ReadBytes(copy), old);
  // An earlier copy is the only one of its bytes: it is never written over.
  ExpectRefused([&] { file::CreateFlushed(copy, "newer"); }, static_cast<Status>(0x80070050u));
  EXPECT_EQ(file::ReadBytes(copy), old);
  EXPECT_TRUE(file::Remove(copy));
  EXPECT_FALSE(file::Remove(copy));
  EXPECT_TRUE(m_folder.Names().empty()) << "nothing in the game folder";
}

TEST_F(InPlaceTest, ScratchInMemoryGivesBackWhatTheStreamWasGiven) {
  const auto scratch = file::ScratchInMemory();
  const file::OpenFile memory = scratch->File();
  ASSERT_NE(memory.stream, nullptr);
  EXPECT_TRUE(memory.path.empty());
  EXPECT_EQ(scratch->Bytes(), "");
  auto* stream = static_cast<IStream*>(memory.stream);
  const std::string bytes("<Property>\0\xFF</Property>", 24);
  ULONG written = 0;
  ASSERT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written), S_OK);
  EXPECT_EQ(scratch->Bytes(), bytes);
  EXPECT_TRUE(m_folder.Names().empty());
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

TEST_F(SettingsSaveTest, MarkThatCannotBeClearedRefusesTheSaveAndTheFileStaysAsItWas) {
  const std::string before = SettingsWith("22", "Beta", "1");
  WriteSettings(before);
  const DispositionFault fault(FALSE);
  CSettingsFile settings(&m_adapters);
  try {
    ChangeAndSave(settings);
    ADD_FAILURE() << "the save went through";
  } catch (const CStatusError& e) {
    EXPECT_EQ(e.GetKind(), ErrorKind::SaveRefused);
    EXPECT_EQ(e.GetStatus(), kAccessDenied);
    EXPECT_FALSE(e.GetDescription().empty()) << "the system's text for it";
  }
  EXPECT_EQ(SettingsBytes(), before);
  EXPECT_EQ(m_folder.Names(), Names{kSettings});
}

// A Format in another namespace beside the setting's own: the save writes the one in no
// namespace, and reading the file back must look at that one too.
TEST_F(SettingsSaveTest, FormatInANamespaceBesideTheSettingDoesNotRefuseTheSave) {
  WriteSettings(
      "<Property><DX9GraphicBase><DeviceMode><Format xmlns=\"urn:x\">22</Format>"
      "<Format>22</Format></DeviceMode><DeviceName>Beta</DeviceName></DX9GraphicBase></Property>");
  CSettingsFile settings(&m_adapters);
  ChangeAndSave(settings);  // 16-bit, 23
  const LoadedFile saved(kSettings);
  EXPECT_EQ(saved.Text(u"/Property/DX9GraphicBase/DeviceMode/Format"), u"23");
  EXPECT_EQ(saved.Text(u"/Property/DX9GraphicBase/DeviceMode/x:Format"), u"22");
  EXPECT_EQ(m_folder.Names(), Names{kSettings});
}

}  // namespace
}  // namespace vanto::test
