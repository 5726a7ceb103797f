// OK saves into the file as it is when OK is pressed: what another program (the game, an editor,
// a second copy of this program) wrote while the dialog was open is kept, a file that it left
// unloadable is left alone, and a change made while the save runs starts it over.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "SettingsFixture.h"
#include "settings/SavePolicy.h"

namespace vanto::test {
namespace {

namespace fs = std::filesystem;
using Names = std::set<std::string>;

// The settings of ChangeAndSave as the saved file must hold them.
constexpr char kSaved23[] = "<Format>23</Format>";
constexpr char kSavedGammaCard[] = "<DeviceName>Gamma Card</DeviceName>";
constexpr char kSavedYuvOff[] = "<UseYUV>0</UseYUV>";

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Another program writes the file: in place (the same file, new bytes) or as a new file renamed
// over it, as the game saves.
void WriteAsAnotherProgram(const std::string& bytes, bool byRename) {
  if (!byRename) {
    WriteBytes(kSettings, bytes);
    return;
  }
  WriteBytes("other-program.tmp", bytes);
  fs::rename("other-program.tmp", kSettings);
}

class FileChangedTest : public SettingsTest {
 protected:
  void TearDown() override { settings::SetBeforeLastCheck({}); }

  // Open, read and write the three settings as OK does, with change() between the dialog's
  // start and OK; then Save. The error it raised, if any.
  std::optional<ErrorKind> RunWith(const std::function<void()>& change) {
    CSettingsFile settings(&m_adapters);
    settings.Open();
    settings.GetFormatIndex();
    settings.GetAdapterIndex();
    settings.GetUseYUV();
    change();
    try {
      settings.SetFormatIndex(1);
      settings.SetAdapterIndex(2);
      settings.SetUseYUV(0);
      settings.Save();
      m_note = settings.GetSaveNote();
    } catch (const CStatusError& e) {
      return e.GetKind();
    }
    return std::nullopt;
  }

  CSettingsFile::SaveNote m_note = CSettingsFile::SaveNote::None;
};

const std::string kOld =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Property><Old>1</Old></Property>\n";
const std::string kTheirs =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Property><Theirs>game wrote this</Theirs>"
    "<DX9GraphicBase><DeviceName>Alpha</DeviceName></DX9GraphicBase></Property>\n";

TEST_F(FileChangedTest, WhatAnotherProgramWroteWhileTheDialogWasOpenIsKept) {
  struct Row {
    const char* what;
    bool before;  // a file at the start
    std::string start;
    bool byRename;
  };
  const Row rows[] = {
      {"changed in place", true, kOld, false},
      {"replaced by rename", true, kOld, true},
      {"appeared", false, "", true},
      {"did not load at the start, loads now", true, "<Property><broken", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    fs::remove(kSettings);
    fs::remove(kBackup);
    if (row.before) WriteSettings(row.start);
    ASSERT_EQ(RunWith([&] { WriteAsAnotherProgram(kTheirs, row.byRename); }), std::nullopt);
    const std::string saved = SettingsBytes();
    EXPECT_TRUE(Has(saved, "<Theirs>game wrote this</Theirs>")) << saved;
    EXPECT_FALSE(Has(saved, "<Old>")) << saved;
    EXPECT_TRUE(Has(saved, kSaved23) && Has(saved, kSavedGammaCard) && Has(saved, kSavedYuvOff))
        << saved;
    // Only what the player's file was at the start could need keeping, and that file is gone
    // into the other program's.
    EXPECT_FALSE(fs::exists(kBackup));
    EXPECT_EQ(m_note, CSettingsFile::SaveNote::None);
  }
}

TEST_F(FileChangedTest, AFileThatChangedAndDoesNotLoadIsLeftByteForByte) {
  const std::string halfWritten = kTheirs.substr(0, kTheirs.size() / 2);
  for (const bool loadedAtStart : {true, false}) {
    SCOPED_TRACE(loadedAtStart ? "loaded at the start" : "did not load at the start either");
    fs::remove(kBackup);
    WriteSettings(loadedAtStart ? kOld : "<Property><broken");
    EXPECT_EQ(RunWith([&] { WriteAsAnotherProgram(halfWritten, false); }),
              ErrorKind::ChangedUnreadable);
    EXPECT_EQ(SettingsBytes(), halfWritten);
    EXPECT_EQ(m_folder.Names(), Names{kSettings});
  }
}

TEST_F(FileChangedTest, AChangedRootIsTheRootMessageAndTheFileStays) {
  WriteSettings(kOld);
  const std::string otherRoot = "<Settings><A>1</A></Settings>";
  EXPECT_EQ(RunWith([&] { WriteAsAnotherProgram(otherRoot, true); }), ErrorKind::WrongRoot);
  EXPECT_EQ(SettingsBytes(), otherRoot);
}

TEST_F(FileChangedTest, AFileThatWentIsSavedFromTheDocumentLoadedAtTheStart) {
  WriteSettings(kOld);
  ASSERT_EQ(RunWith([] { fs::remove(kSettings); }), std::nullopt);
  const std::string saved = SettingsBytes();
  EXPECT_TRUE(Has(saved, "<Old>1</Old>") && Has(saved, kSaved23)) << saved;
}

TEST_F(FileChangedTest, AnUnchangedFileThatDidNotLoadIsStillKeptAsTheBackup) {
  WriteSettings("<Property><broken");
  ASSERT_EQ(RunWith([] {}), std::nullopt);
  EXPECT_EQ(ReadBytes(kBackup), "<Property><broken");
  EXPECT_EQ(m_note, CSettingsFile::SaveNote::KeptUnreadableCopy);
}

TEST_F(FileChangedTest, AFileReadUpToANulIsKeptWholeAsTheBackup) {
  using namespace std::string_literals;
  const std::string cut = kOld + "\0<!-- after the NUL -->\n"s;
  WriteSettings(cut);
  ASSERT_EQ(RunWith([] {}), std::nullopt);
  EXPECT_EQ(ReadBytes(kBackup), cut);
  EXPECT_EQ(m_note, CSettingsFile::SaveNote::KeptCutFile);
  const std::string saved = SettingsBytes();
  EXPECT_TRUE(Has(saved, "<Old>1</Old>") && Has(saved, kSaved23)) << saved;
  EXPECT_EQ(saved.find('\0'), std::string::npos);
}

TEST_F(FileChangedTest, AChangeMadeWhileTheSaveRunsStartsItOver) {
  WriteSettings(kOld);
  int checks = 0;
  settings::SetBeforeLastCheck([&] {
    if (++checks == 1) WriteAsAnotherProgram(kTheirs, true);
  });
  ASSERT_EQ(RunWith([] {}), std::nullopt);
  EXPECT_EQ(checks, 2);
  const std::string saved = SettingsBytes();
  EXPECT_TRUE(Has(saved, "<Theirs>game wrote this</Theirs>") && Has(saved, kSaved23)) << saved;
}

TEST_F(FileChangedTest, AFileThatKeepsChangingUnderTheSaveIsLeftAsTheOtherProgramWroteIt) {
  WriteSettings(kOld);
  int checks = 0;
  std::string last;
  settings::SetBeforeLastCheck([&] {
    last = "<Property><Write n=\"" + std::to_string(++checks) + "\"/></Property>";
    WriteAsAnotherProgram(last, checks % 2 == 0);
  });
  EXPECT_EQ(RunWith([] {}), ErrorKind::ChangedUnreadable);
  EXPECT_EQ(checks, 3);
  EXPECT_EQ(SettingsBytes(), last);
  EXPECT_EQ(m_folder.Names(), Names{kSettings});
}

TEST_F(FileChangedTest, TwoCopiesOfTheProgramOnOneFolderKeepEachOthersSettings) {
  WriteSettings(kOld);
  CSettingsFile first(&m_adapters);
  CSettingsFile second(&m_adapters);
  first.Open();
  second.Open();
  first.SetFormatIndex(1);
  first.Save();
  second.SetUseYUV(0);
  second.Save();
  const std::string saved = SettingsBytes();
  EXPECT_TRUE(Has(saved, kSaved23) && Has(saved, kSavedYuvOff) && Has(saved, "<Old>1</Old>"))
      << saved;
}

}  // namespace
}  // namespace vanto::test
