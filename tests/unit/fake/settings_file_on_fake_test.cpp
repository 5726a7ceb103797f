// CSettingsFile::Save on the file layer in memory: what OK does around the save policy (the
// file's check before the save, the reload of a file that another program changed, the attempts
// while it keeps changing, the .bak of a file that did not load) when a step fails, and the next
// Open after a save in place that could not put the old bytes back. The DOM loads the settings
// file by name, so the fake keeps a real copy of that one file in the test's folder.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "SettingsFixture.h"
#include "platform/file/SafeSave.h"
#include "platform/file/fake/FakeFiles.h"
#include "settings/SavePolicy.h"

namespace vanto::test {
namespace {

namespace fs = std::filesystem;
namespace fake = file::fake;
using Action = fake::Fault::Action;

const std::string kStart = SettingsWith("22", "Alpha", "-1") + "<!-- the player's own -->\n";
const std::string kTheirs =
    "<?xml version=\"1.0\"?>\n<Property><Theirs>the game wrote this</Theirs></Property>\n";

enum class FileIs {
  Start,        // as it was at Open
  Saved,        // the start with the dialog's settings
  TheirsSaved,  // what another program wrote meanwhile, with the dialog's settings
  LastWrite,    // what another program wrote last, untouched
  Torn,         // neither the start nor the saved document
};

struct Injected {
  const char* step;
  int call;
  Action action = Action::Fail;
  std::size_t written = 0;
};

struct Row {
  const char* name;
  std::string start;
  bool inPlace;  // the folder takes no new file
  std::vector<Injected> faults;
  // How often another program writes the file just before the save's last check, and what.
  int writes;
  std::string written;  // empty: a new text each time
  std::optional<ErrorKind> raised;
  FileIs file;
  bool backup;  // the .bak holds the start
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class SettingsFileOnFakeFiles : public SettingsTest, public ::testing::WithParamInterface<Row> {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    fake::Reset();
    fake::MirrorToDisk(kSettings);
  }
  void TearDown() override {
    settings::SetBeforeLastCheck({});
    fake::Reset();
  }
};

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_P(SettingsFileOnFakeFiles, OkEndsAsItsStepsSay) {
  const Row& row = GetParam();
  fake::Put(kSettings, row.start);
  if (row.inPlace) fake::SetFolderTakesNoNewFile(fs::current_path(), true);
  const fs::path copy = file::RecoveryCopyOf(kSettings);
  fake::ClearFaults();
  for (const Injected& f : row.faults) {
    fake::Inject(f.step, f.call, {f.action, f.written, kAccessDenied, u"injected"});
  }
  int writes = 0;
  std::string last;
  settings::SetBeforeLastCheck([&] {
    if (writes == row.writes) return;
    ++writes;
    last = !row.written.empty()
               ? row.written
               : "<Property><Write n=\"" + std::to_string(writes) + "\"/></Property>";
    fake::Put(kSettings, last);
  });

  std::optional<ErrorKind> raised;
  CSettingsFile settings(&m_adapters);
  settings.Open();
  try {
    settings.SetFormatIndex(1);
    settings.SetAdapterIndex(2);
    settings.Save();
  } catch (const CStatusError& e) {
    raised = e.GetKind();
    if (raised == ErrorKind::RestoreFailed) {
      EXPECT_EQ(e.GetKeptAt(), copy.u16string());
    }
  }
  EXPECT_EQ(raised, row.raised);
  EXPECT_EQ(writes, row.writes);

  const std::string now = fake::Bytes(kSettings).value_or("<gone>");
  const bool settingsIn = Has(now, "<Format>23</Format>") && Has(now, "Gamma Card");
  switch (row.file) {
    case FileIs::Start:
      EXPECT_EQ(now, row.start);
      break;
    case FileIs::Saved:
      // The rest of a file that loaded stays; one that did not is in the .bak.
      EXPECT_TRUE(settingsIn && (row.backup || Has(now, "<!-- the player's own -->"))) << now;
      break;
    case FileIs::TheirsSaved:
      EXPECT_TRUE(settingsIn && Has(now, "<Theirs>")) << now;
      break;
    case FileIs::LastWrite:
      EXPECT_EQ(now, last);
      break;
    case FileIs::Torn:
      EXPECT_TRUE(now != row.start && !settingsIn) << now;
      break;
  }
  EXPECT_EQ(fake::Bytes(kBackup), row.backup ? std::optional(row.start) : std::nullopt);

  // The next Open puts back what a failed restore left torn, and nothing else.
  settings::SetBeforeLastCheck({});
  fake::ClearFaults();
  CSettingsFile next(&m_adapters);
  next.Open();
  EXPECT_EQ(next.RestoredInterruptedSave(), row.raised == ErrorKind::RestoreFailed);
  if (row.raised == ErrorKind::RestoreFailed) {
    EXPECT_EQ(fake::Bytes(kSettings), row.start);
  }
  EXPECT_FALSE(fake::Bytes(copy));
}

const char kUnloadable[] = "<Property><cut";

// clang-format off
const Row kRows[] = {
  // name                            start          in place faults                                  writes  written   raised                          file                  .bak
  {"Saves",                          kStart,        false,   {},                                     0,      "",       std::nullopt,                   FileIs::Saved,        false},
  {"SavesInPlace",                   kStart,        true,    {},                                     0,      "",       std::nullopt,                   FileIs::Saved,        false},
  {"FirstCheckFails",                kStart,        false,   {{"FingerprintOf", 1}},                 0,      "",       ErrorKind::SaveRefused,         FileIs::Start,        false},
  {"LastCheckFails",                 kStart,        false,   {{"FingerprintOf", 2}},                 0,      "",       ErrorKind::SaveRefused,         FileIs::Start,        false},
  {"UnloadedFileIsKeptAsTheBak",     kUnloadable,   false,   {},                                     0,      "",       std::nullopt,                   FileIs::Saved,        true},
  {"BakThatFailsMeansNoSave",        kUnloadable,   false,   {{"KeepCopy", 1}},                      0,      "",       ErrorKind::SaveRefused,         FileIs::Start,        false},
  {"ChangedOnceIsSavedIntoTheirs",   kStart,        false,   {},                                     1,      kTheirs,  std::nullopt,                   FileIs::TheirsSaved,  false},
  {"ChangedOnceInPlace",             kStart,        true,    {},                                     1,      kTheirs,  std::nullopt,                   FileIs::TheirsSaved,  false},
  {"ChangedToUnloadable",            kStart,        false,   {},                                     1,      kUnloadable, ErrorKind::ChangedUnreadable, FileIs::LastWrite,    false},
  {"KeepsChanging",                  kStart,        false,   {},                                     3,      "",       ErrorKind::ChangedUnreadable,   FileIs::LastWrite,    false},
  {"ReloadedFileFailsItsCheck",      kStart,        false,   {{"FingerprintOf", 3}},                 1,      kTheirs,  ErrorKind::SaveRefused,         FileIs::LastWrite,    false},
  {"InPlaceRestoreFails",            kStart,        true,    {{"Overwrite", 1, Action::Fail, 120}, {"Overwrite", 2}},
                                                                                                     0,      "",       ErrorKind::RestoreFailed,       FileIs::Torn,         false},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Rows, SettingsFileOnFakeFiles, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace vanto::test
