// The save policy (settings/SavePolicy.h) on the file layer in memory: every step of a save made
// to fail, or the process stopped there as a kill would, one row each, with what the save raised,
// what the file, the .bak and the recovery files hold afterwards, and what the next start makes
// of it. No row needs root, a special file system or Wine; the DOM is the real one.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/file/SafeSave.h"
#include "platform/file/fake/FakeFiles.h"
#include "platform/xml/Dom.h"
#include "settings/SavePolicy.h"

namespace vanto::test {
namespace {

namespace fs = std::filesystem;
namespace fake = file::fake;
using Action = fake::Fault::Action;
using Outcome = settings::Recovery::Outcome;

constexpr char kFile[] = "VantoConfig.xml";
constexpr char kBackup[] = "VantoConfig.xml.bak";

// Longer than the new document, so that a write stopped before its cut leaves a tail of it.
const std::string kOld =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Property><DX9GraphicBase><DeviceMode>"
    "<Format>22</Format></DeviceMode></DX9GraphicBase><Other>the player's own setting, kept "
    "in the old bytes only</Other></Property>\n<!-- the player's old file -->\n";
const std::string kTheirs = "<Property><Theirs>the game wrote this</Theirs></Property>\n";

// The settings document that every row saves: Format 23.
std::unique_ptr<xml::Document> NewSettingsDocument() {
  Status status = kOk;
  auto doc = xml::CreateDocument(status);
  if (!doc) throw std::runtime_error("no DOM document");
  xml::NodePtr node = doc->GetDocumentNode();
  for (const char16_t* name : {u"Property", u"DX9GraphicBase", u"DeviceMode", u"Format"}) {
    node = node->AppendChild(doc->CreateElement(name));
  }
  node->PutText(u"23");
  return doc;
}

settings::SaveRequest RequestFor(bool keepOld) {
  settings::SaveRequest request;
  request.file = kFile;
  request.backup = kBackup;
  request.keepOldAsBackup = keepOld;
  request.expected = {{u"Property/DX9GraphicBase/DeviceMode/Format", u"23"}};
  file::BytesDigest digest;
  digest.Add(kOld.data(), kOld.size());
  request.basis = digest.Result();
  return request;
}

// What the writer makes of the settings document, from a save that nothing disturbs.
const std::string& FreshBytes() {
  static const std::string fresh = [] {
    fake::Reset();
    fake::Put(kFile, kOld);
    auto doc = NewSettingsDocument();
    settings::SaveDocument(*doc, RequestFor(false));
    std::string bytes = *fake::Bytes(kFile);
    fake::Reset();
    return bytes;
  }();
  return fresh;
}

// The files that a save in place keeps beside the recovery copy while it overwrites the file.
enum Left : unsigned { kNone = 0, kCopy = 1, kNew = 2, kNote = 4, kAll = kCopy | kNew | kNote };

std::string Suffix(Left one) { return one == kCopy ? "" : one == kNew ? ".new" : ".note"; }

unsigned RecoveryFilesLeft(const fs::path& copy) {
  unsigned left = kNone;
  for (const Left one : {kCopy, kNew, kNote}) {
    if (fake::Bytes(copy.string() + Suffix(one))) left |= one;
  }
  return left;
}

enum class Ends { Saved, Refused, RestoreFailed, ChangedMeanwhile, Killed };
enum class FileIs { Old, Fresh, Torn, Theirs };

struct Injected {
  const char* step;
  int call;
  Action action = Action::Fail;
  std::size_t written = 0;
};

// Replace: a temporary file beside the settings file replaces it; InPlace: the folder takes no
// new file, so the file is overwritten where it is, its old bytes kept in the recovery copy.
enum class Way { Replace, InPlace };
// Whether the request asks for the old bytes as the .bak, and whether the .bak holds them after.
enum class Bak { No, Old };

struct Row {
  const char* name;
  Way way;
  Bak asked;
  std::vector<Injected> faults;
  Ends ends;
  FileIs file;
  Bak bak;
  unsigned left;  // the recovery files left
  // The next start, with nothing failing: its outcome and the file after it.
  Outcome next;
  FileIs afterNext;
  bool theirsBeforeLastCheck = false;  // another program writes the file in that moment
  bool readOnly = false;               // the player marked the file read-only
};

std::string Text(const Injected& fault) {
  return std::string("failure at ") + fault.step + " " + std::to_string(fault.call);
}

std::u16string Utf16(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

// Every test starts on an empty fake with nothing failing, and leaves it so.
class OnFakeFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)FreshBytes();
    fake::Reset();
  }
  void TearDown() override {
    settings::SetBeforeLastCheck({});
    fake::Reset();
  }

  static std::string Expected(FileIs what) {
    switch (what) {
      case FileIs::Old:
        return kOld;
      case FileIs::Fresh:
        return FreshBytes();
      case FileIs::Theirs:
        return kTheirs;
      case FileIs::Torn:
        break;
    }
    return {};
  }

  static void ExpectFile(FileIs what) {
    const std::optional<std::string> now = fake::Bytes(kFile);
    ASSERT_TRUE(now) << "the file is gone";
    if (what == FileIs::Torn) {
      EXPECT_TRUE(*now != kOld && *now != FreshBytes()) << *now;
    } else {
      EXPECT_EQ(*now, Expected(what));
    }
  }
};

class SavePolicyTable : public OnFakeFiles, public ::testing::WithParamInterface<Row> {};

TEST_P(SavePolicyTable, EachStepThatFailsEndsTheSaveAsItSays) {
  const Row& row = GetParam();
  fake::Put(kFile, kOld);
  if (row.way == Way::InPlace) fake::SetFolderTakesNoNewFile(fs::current_path(), true);
  // Asked before the faults are armed, and not counted as the save's own call.
  const fs::path copy = file::RecoveryCopyOf(kFile);
  fake::ClearFaults();
  for (const Injected& f : row.faults) {
    fake::Inject(f.step, f.call, {f.action, f.written, kAccessDenied, Utf16(Text(f))});
  }
  if (row.theirsBeforeLastCheck) settings::SetBeforeLastCheck([] { fake::Put(kFile, kTheirs); });
  fake::SetReadOnly(kFile, row.readOnly);

  std::optional<Ends> ends;
  bool kept = false;
  auto doc = NewSettingsDocument();
  try {
    kept = settings::SaveDocument(*doc, RequestFor(row.asked == Bak::Old));
    ends = Ends::Saved;
  } catch (const fake::Killed&) {
    ends = Ends::Killed;
  } catch (const CStatusError& e) {
    switch (e.GetKind()) {
      case ErrorKind::SaveRefused:
        ends = Ends::Refused;
        break;
      case ErrorKind::RestoreFailed:
        ends = Ends::RestoreFailed;
        EXPECT_EQ(e.GetKeptAt(), copy.u16string()) << "the player is told where the bytes are";
        break;
      case ErrorKind::ChangedMeanwhile:
        ends = Ends::ChangedMeanwhile;
        break;
      default:
        ADD_FAILURE() << "raised kind " << static_cast<int>(e.GetKind());
    }
    // The failure that started it is what the player reads, never a later one.
    if ((ends == Ends::Refused || ends == Ends::RestoreFailed) && !row.faults.empty() &&
        std::string(row.faults.front().step) != "Write") {
      EXPECT_EQ(e.GetDescription(), Utf16(Text(row.faults.front())));
    }
  }
  ASSERT_EQ(ends, row.ends);
  EXPECT_EQ(kept, row.ends == Ends::Saved && row.asked == Bak::Old);
  ExpectFile(row.file);
  EXPECT_EQ(fake::Bytes(kBackup), row.bak == Bak::Old ? std::optional(kOld) : std::nullopt);
  EXPECT_EQ(RecoveryFilesLeft(copy), row.left);

  std::set<std::string> names = {fs::absolute(kFile).string()};
  if (row.bak == Bak::Old) names.insert(fs::absolute(kBackup).string());
  for (const Left one : {kCopy, kNew, kNote}) {
    if (row.left & one) names.insert(copy.string() + Suffix(one));
  }
  EXPECT_EQ(fake::Names(), names) << "nothing else made, nothing left behind";

  // The next start, on what this one left, with nothing failing.
  settings::SetBeforeLastCheck({});
  fake::ClearFaults();
  const settings::Recovery recovery = settings::RestoreInterruptedSave(kFile);
  EXPECT_EQ(recovery.outcome, row.next);
  ExpectFile(row.afterNext);
  EXPECT_EQ(RecoveryFilesLeft(copy), row.next == Outcome::Foreign ? row.left : kNone);

  // And the save after it goes through, whatever this one left.
  fake::SetReadOnly(kFile, false);
  settings::SaveRequest again = RequestFor(false);
  again.basis = file::FingerprintOf(kFile);
  auto next = NewSettingsDocument();
  EXPECT_NO_THROW(settings::SaveDocument(*next, again));
  EXPECT_EQ(fake::Bytes(kFile), FreshBytes());
  EXPECT_EQ(RecoveryFilesLeft(copy), kNone);
}

// A kill is a throw that no catch of the save takes, so that what the save left is what a
// SIGKILL at that step would leave.
using Fail = Injected;
Injected Kill(const char* step, int call, std::size_t written = 0) {
  return {step, call, Action::Kill, written};
}
Injected FailWritten(const char* step, int call, std::size_t written) {
  return {step, call, Action::Fail, written};
}

using enum Way;
using enum Ends;
using enum FileIs;
constexpr Bak kNo = Bak::No;
constexpr Bak kBakOld = Bak::Old;

// clang-format off
const Row kRows[] = {
  // name                                  way      asked    faults                          ends              file    .bak     left           next start         file then
  // --- the replacement in one step, keeping the old bytes as the .bak --------------------------------------------------------------------------------------------------------
  {"Replace_Saves",                        Replace, kBakOld, {},                             Saved,            Fresh,  kBakOld, kNone,         Outcome::None,     Fresh},
  {"Replace_ResolveTargetFails",           Replace, kBakOld, {Fail{"ResolveTarget", 1}},     Refused,          Old,    kNo,     kNone,         Outcome::None,     Old},
  {"Replace_CheckWritableFails",           Replace, kBakOld, {Fail{"CheckWritable", 1}},     Refused,          Old,    kNo,     kNone,         Outcome::None,     Old},
  {"Replace_ReplacementBesideFails",       Replace, kBakOld, {Fail{"ReplacementBeside", 1}}, Refused,          Old,    kNo,     kNone,         Outcome::None,     Old},
  {"Replace_WriteFails",                   Replace, kBakOld, {Fail{"Write", 1}},             Refused,          Old,    kNo,     kNone,         Outcome::None,     Old},
  {"Replace_FingerprintOfFails",           Replace, kBakOld, {Fail{"FingerprintOf", 1}},     Refused,          Old,    kNo,     kNone,         Outcome::None,     Old},
  {"Replace_KeepCopyFails",                Replace, kBakOld, {Fail{"KeepCopy", 1}},          Refused,          Old,    kNo,     kNone,         Outcome::None,     Old},
  {"Replace_CommitFails",                  Replace, kBakOld, {Fail{"Commit", 1}},            Refused,          Old,    kBakOld, kNone,         Outcome::None,     Old},
  {"Replace_KilledAtKeepCopy",             Replace, kBakOld, {Kill("KeepCopy", 1)},          Killed,           Old,    kNo,     kNone,         Outcome::None,     Old},
  {"Replace_KilledAtCommit",               Replace, kBakOld, {Kill("Commit", 1)},            Killed,           Old,    kBakOld, kNone,         Outcome::None,     Old},
  {"Replace_ReadOnlyFileIsRefused",        Replace, kBakOld, {},                             Refused,          Old,    kNo,     kNone,         Outcome::None,     Old,    false, true},
  {"Replace_ChangedBeforeTheLastCheck",    Replace, kBakOld, {},                             ChangedMeanwhile, Theirs, kNo,     kNone,         Outcome::None,     Theirs, true},

  // --- in place --------------------------------------------------------------------------------------------------------------------------------------------------------------
  {"InPlace_Saves",                        InPlace, kNo,     {},                             Saved,            Fresh,  kNo,     kNone,         Outcome::None,     Fresh},
  {"InPlace_ReadOnlyFileIsRefused",        InPlace, kNo,     {},                             Refused,          Old,    kNo,     kNone,         Outcome::None,     Old,    false, true},
  {"InPlace_BackupNeedsANewFileToo",       InPlace, kBakOld, {},                             Refused,          Old,    kNo,     kNone,         Outcome::None,     Old},
  {"InPlace_ScratchInMemoryFails",         InPlace, kNo,     {Fail{"ScratchInMemory", 1}},   Refused,          Old,    kNo,     kNone,         Outcome::None,     Old},
  {"InPlace_WriteFails",                   InPlace, kNo,     {Fail{"Write", 1}},             Refused,          Old,    kNo,     kNone,         Outcome::None,     Old},
  {"InPlace_ScratchBytesFails",            InPlace, kNo,     {Fail{"Bytes", 1}},             Refused,          Old,    kNo,     kNone,         Outcome::None,     Old},
  {"InPlace_ReadBytesFails",               InPlace, kNo,     {Fail{"ReadBytes", 1}},         Refused,          Old,    kNo,     kNone,         Outcome::None,     Old},
  {"InPlace_RecoveryCopyOfFails",          InPlace, kNo,     {Fail{"RecoveryCopyOf", 1}},    Refused,          Old,    kNo,     kNone,         Outcome::None,     Old},
  {"InPlace_CopyFails",                    InPlace, kNo,     {Fail{"CreateFlushed", 1}},     Refused,          Old,    kNo,     kNone,         Outcome::None,     Old},
  {"InPlace_NewDocumentFails",             InPlace, kNo,     {Fail{"CreateFlushed", 2}},     Refused,          Old,    kNo,     kNone,         Outcome::None,     Old},
  {"InPlace_NoteFails",                    InPlace, kNo,     {Fail{"CreateFlushed", 3}},     Refused,          Old,    kNo,     kNone,         Outcome::None,     Old},
  {"InPlace_NoIdentityForTheNote",         InPlace, kNo,     {Fail{"IdentityOf", 1}},        Saved,            Fresh,  kNo,     kNone,         Outcome::None,     Fresh},
  {"InPlace_OverwriteFailsOldBytesGoBack", InPlace, kNo,     {FailWritten("Overwrite", 1, 120)},
                                                                                             Refused,          Old,    kNo,     kNone,         Outcome::None,     Old},
  {"InPlace_PutBackFails",                 InPlace, kNo,     {FailWritten("Overwrite", 1, 120), FailWritten("Overwrite", 2, 10)},
                                                                                             RestoreFailed,    Torn,   kNo,     kAll,          Outcome::Restored, Old},
  {"InPlace_PutBackCannotBeReadBack",      InPlace, kNo,     {FailWritten("Overwrite", 1, 120), Fail{"ReadBytes", 2}},
                                                                                             RestoreFailed,    Old,    kNo,     kAll,          Outcome::None,     Old},
  {"InPlace_ChangedBeforeTheLastCheck",    InPlace, kNo,     {},                             ChangedMeanwhile, Theirs, kNo,     kNone,         Outcome::None,     Theirs, true},
  {"InPlace_NoteCannotBeRemoved",          InPlace, kNo,     {Fail{"Remove", 1}},            Saved,            Fresh,  kNo,     kNote,         Outcome::None,     Fresh},
  {"InPlace_CopyCannotBeRemoved",          InPlace, kNo,     {Fail{"Remove", 3}},            Saved,            Fresh,  kNo,     kCopy,         Outcome::None,     Fresh},

  // --- in place, killed at each point; the next start undoes only its own tear ----------------------------------------------------------------------------------------------
  {"InPlaceKilled_BeforeTheCopy",          InPlace, kNo,     {Kill("CreateFlushed", 1)},     Killed,           Old,    kNo,     kNone,         Outcome::None,     Old},
  {"InPlaceKilled_WritingTheCopy",         InPlace, kNo,     {Kill("CreateFlushed", 1, 30)}, Killed,           Old,    kNo,     kCopy,         Outcome::None,     Old},
  {"InPlaceKilled_WritingTheNewDocument",  InPlace, kNo,     {Kill("CreateFlushed", 2, 30)}, Killed,           Old,    kNo,     kCopy | kNew,  Outcome::None,     Old},
  {"InPlaceKilled_WritingTheNote",         InPlace, kNo,     {Kill("CreateFlushed", 3, 12)}, Killed,           Old,    kNo,     kAll,          Outcome::None,     Old},
  {"InPlaceKilled_BeforeTheFirstByte",     InPlace, kNo,     {Kill("Overwrite", 1)},         Killed,           Old,    kNo,     kAll,          Outcome::None,     Old},
  {"InPlaceKilled_HalfWay",                InPlace, kNo,     {Kill("Overwrite", 1, 120)},    Killed,           Torn,   kNo,     kAll,          Outcome::Restored, Old},
  {"InPlaceKilled_BeforeTheCut",           InPlace, kNo,     {Kill("Overwrite", 1, 1 << 20)}, Killed,          Torn,   kNo,     kAll,          Outcome::Restored, Old},
  {"InPlaceKilled_PuttingBack",            InPlace, kNo,     {FailWritten("Overwrite", 1, 120), Kill("Overwrite", 2, 20)},
                                                                                             Killed,           Torn,   kNo,     kAll,          Outcome::Restored, Old},
  {"InPlaceKilled_BeforeTheNoteGoes",      InPlace, kNo,     {Kill("Remove", 1)},            Killed,           Fresh,  kNo,     kAll,          Outcome::None,     Fresh},
  {"InPlaceKilled_AfterTheNoteWent",       InPlace, kNo,     {Kill("Remove", 2)},            Killed,           Fresh,  kNo,     kCopy | kNew,  Outcome::None,     Fresh},
  {"InPlaceKilled_BeforeTheCopyGoes",      InPlace, kNo,     {Kill("Remove", 3)},            Killed,           Fresh,  kNo,     kCopy,         Outcome::None,     Fresh},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Rows, SavePolicyTable, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           return std::string(info.param.name);
                         });

// The next start after a kill half way through a save in place, with one of its own steps
// failing: the file and the copy stay as they are for the start after it, which puts the old
// bytes back. A start that cannot tell its own tear (no identity) keeps the file and the copy.
struct StartRow {
  const char* name;
  Injected fault;
  Outcome outcome;
  FileIs file;
};

class InterruptedSaveTable : public OnFakeFiles, public ::testing::WithParamInterface<StartRow> {};

void PrintTo(const StartRow& row, std::ostream* out) { *out << row.name; }

TEST_P(InterruptedSaveTable, AStartWhoseStepFailsLeavesTheCopyForTheNext) {
  const StartRow& row = GetParam();
  fake::Put(kFile, kOld);
  fake::SetFolderTakesNoNewFile(fs::current_path(), true);
  const fs::path copy = file::RecoveryCopyOf(kFile);
  fake::ClearFaults();
  fake::Inject("Overwrite", 1, {Action::Kill, 120});
  auto doc = NewSettingsDocument();
  ASSERT_THROW(settings::SaveDocument(*doc, RequestFor(false)), fake::Killed);
  const std::string torn = *fake::Bytes(kFile);
  ASSERT_EQ(RecoveryFilesLeft(copy), kAll);

  fake::ClearFaults();
  const Injected& f = row.fault;
  fake::Inject(f.step, f.call, {f.action, f.written, kAccessDenied, Utf16(Text(f))});
  const settings::Recovery first = settings::RestoreInterruptedSave(kFile);
  EXPECT_EQ(first.outcome, row.outcome);
  if (row.file == FileIs::Torn) {
    EXPECT_EQ(fake::Bytes(kFile), torn);
  } else {
    ExpectFile(row.file);
  }
  EXPECT_EQ(RecoveryFilesLeft(copy), row.outcome == Outcome::Restored ? kNone : kAll);

  fake::ClearFaults();
  const settings::Recovery second = settings::RestoreInterruptedSave(kFile);
  EXPECT_EQ(second.outcome, row.outcome == Outcome::Restored || row.file == FileIs::Old
                                ? Outcome::None
                                : Outcome::Restored);
  ExpectFile(FileIs::Old);
  EXPECT_EQ(RecoveryFilesLeft(copy), kNone);
}

const StartRow kStartRows[] = {
    {"NothingFails", {"none", 1}, Outcome::Restored, FileIs::Old},
    {"ResolveTargetFails", {"ResolveTarget", 1}, Outcome::None, FileIs::Torn},
    {"RecoveryCopyOfFails", {"RecoveryCopyOf", 1}, Outcome::None, FileIs::Torn},
    {"NoteCannotBeRead", {"ReadBytes", 1}, Outcome::None, FileIs::Torn},
    {"FileCannotBeRead", {"ReadBytes", 2}, Outcome::None, FileIs::Torn},
    {"CopyCannotBeRead", {"ReadBytes", 3}, Outcome::None, FileIs::Torn},
    {"NewDocumentCannotBeRead", {"ReadBytes", 4}, Outcome::None, FileIs::Torn},
    {"NoIdentity", {"IdentityOf", 1}, Outcome::Foreign, FileIs::Torn},
    {"PutBackFailsHalfWay", {"Overwrite", 1, Action::Fail, 20}, Outcome::None, FileIs::Torn},
    {"PutBackCannotBeReadBack", {"ReadBytes", 5}, Outcome::None, FileIs::Old},
};

INSTANTIATE_TEST_SUITE_P(Rows, InterruptedSaveTable, ::testing::ValuesIn(kStartRows),
                         [](const ::testing::TestParamInfo<StartRow>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace vanto::test
