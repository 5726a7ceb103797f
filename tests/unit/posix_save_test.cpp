// Saving the settings file on a POSIX file system: atomic replacement, permission bits,
// symbolic links, the encoding kept, a write that fails half way, the temporary file (unnamed
// until the rename, or named and locked) and the leftovers of killed saves, and the read-back.
//
// ctest runs the PosixSaveTest cases also as an unprivileged user (unit.save_unprivileged, which
// sets VANTO_EXPECT_UNNAMED_TEMPORARY: unnamed files and linkat need no capability) and with
// O_TMPFILE refused by a preloaded shim (unit.save_named_temporary, which sets
// VANTO_EXPECT_NAMED_TEMPORARY).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "SettingsFixture.h"
#include "app/Messages.h"
#include "platform/file/SafeSave.h"
#include "platform/text/Utf.h"

namespace vanto::test {
namespace {

using Names = std::set<std::string>;
namespace fs = std::filesystem;

struct stat StatOf(const char* path) {
  struct stat st {};
  EXPECT_EQ(::stat(path, &st), 0) << path;
  return st;
}

// Files may grow to limit bytes while this lives: writes beyond fail with EFBIG, as a full disk
// fails them.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limit) {
    ::getrlimit(RLIMIT_FSIZE, &m_old);
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = m_old;
    lowered.rlim_cur = limit;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &m_old);
    std::signal(SIGXFSZ, m_oldHandler);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit m_old{};
  void (*m_oldHandler)(int) = nullptr;
};

// A valid settings file with other content of about size bytes.
std::string FileOfSize(std::size_t size) {
  std::string file = "<?xml version=\"1.0\"?>\n<Property>\n";
  for (int i = 0; file.size() < size; ++i) {
    file += "  <Other n=\"" + std::to_string(i) + "\">some other setting</Other>\n";
  }
  return file + "</Property>\n";
}

TEST_F(SettingsTest, SaveReplacesTheFileInOneStepAndKeepsItsMode) {
  WriteSettings(SettingsWith("22", "Alpha", "-1"));
  ASSERT_EQ(::chmod(kSettings, 0640), 0);
  const ino_t before = StatOf(kSettings).st_ino;

  CSettingsFile settings(&m_adapters);
  ASSERT_EQ(settings.Open(), 1);
  settings.SetFormatIndex(1);
  ASSERT_EQ(settings.Save(), 1);

  const struct stat after = StatOf(kSettings);
  EXPECT_NE(after.st_ino, before) << "a new file took the old one's place";
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(m_folder.Names(), Names{kSettings});
  EXPECT_EQ(LoadedFile(kSettings).Text(u"//Format"), u"23");
}

TEST_F(SettingsTest, NewFileGetsTheModeOfAnyNewFile) {
  const mode_t old = ::umask(027);
  {
    CSettingsFile settings(&m_adapters);
    settings.Open();
    settings.GetFormatIndex();
    ASSERT_EQ(settings.Save(), 1);
  }
  ::umask(old);
  EXPECT_EQ(StatOf(kSettings).st_mode & 07777, 0640u);
}

TEST_F(SettingsTest, LinkedFileHasItsTargetReplacedAndTheLinksStay) {
  fs::create_directory("real");
  WriteBytes("real/VantoConfig.xml", SettingsWith("22", "Alpha", "-1"));
  ASSERT_EQ(::chmod("real/VantoConfig.xml", 0600), 0);
  fs::create_symlink("real/VantoConfig.xml", "middle.xml");
  fs::create_symlink("middle.xml", kSettings);

  CSettingsFile settings(&m_adapters);
  ASSERT_EQ(settings.Open(), 1);
  EXPECT_EQ(settings.GetAdapterIndex(), 0);
  settings.SetAdapterIndex(2);
  ASSERT_EQ(settings.Save(), 1);

  EXPECT_EQ(fs::read_symlink(kSettings), "middle.xml");
  EXPECT_EQ(fs::read_symlink("middle.xml"), "real/VantoConfig.xml");
  EXPECT_EQ(LoadedFile("real/VantoConfig.xml").Text(u"//DeviceName"), u"Gamma Card");
  EXPECT_EQ(StatOf("real/VantoConfig.xml").st_mode & 07777, 0600u);
  EXPECT_EQ(m_folder.Names(), (Names{kSettings, "middle.xml", "real"}));
  EXPECT_EQ(fs::directory_iterator("real")->path().filename(), "VantoConfig.xml");
}

TEST_F(SettingsTest, LoopOfLinksRefusesTheSave) {
  fs::create_symlink("other.xml", kSettings);
  fs::create_symlink(kSettings, "other.xml");
  CSettingsFile settings(&m_adapters);
  EXPECT_EQ(settings.Open(), 0);
  settings.GetFormatIndex();
  try {
    settings.Save();
    FAIL() << "saved through a loop of links";
  } catch (const CStatusError& e) {
    EXPECT_EQ(e.GetKind(), ErrorKind::SaveRefused);
    EXPECT_FALSE(e.GetDescription().empty());
  }
  EXPECT_EQ(fs::read_symlink(kSettings), "other.xml");
  EXPECT_EQ(m_folder.Names(), (Names{kSettings, "other.xml"}));
}

// The game's MSXML under Wine cannot read Shift_JIS: on OK such a file is kept as the .bak and
// saved as UTF-8, everything in it kept; Cancel writes nothing.
TEST_F(SettingsTest, ShiftJisFileIsSavedAsUtf8WithTheOriginalKeptOnOkOnly) {
  UseAdapters({"Radeon", "\xE5\x86\x85\xE8\x94\xB5 GPU"});  // 内蔵 GPU, as narrow (UTF-8) text
  const std::string original =
      "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<!-- \x90\xDD\x92\xE8 -->\n"
      "<Property><DX9GraphicBase><DeviceName>\x93\xE0\x91\xA0 GPU</DeviceName>"
      "</DX9GraphicBase><Width>1024</Width></Property>\n";
  WriteSettings(original);
  {
    CSettingsFile cancelled(&m_adapters);
    ASSERT_EQ(cancelled.Open(), 1);
    EXPECT_EQ(cancelled.GetAdapterIndex(), 1);
  }
  EXPECT_EQ(SettingsBytes(), original);
  EXPECT_EQ(m_folder.Names(), Names{kSettings});
  {
    CSettingsFile settings(&m_adapters);
    ASSERT_EQ(settings.Open(), 1);
    EXPECT_EQ(settings.GetAdapterIndex(), 1);
    settings.SetFormatIndex(1);
    ASSERT_EQ(settings.Save(), 1);
    EXPECT_EQ(settings.GetSaveNote(), CSettingsFile::SaveNote::ConvertedToUtf8);
  }
  EXPECT_EQ(ReadBytes(kBackup), original);
  const std::string saved = SettingsBytes();
  EXPECT_NE(saved.find("encoding=\"UTF-8\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("\xE5\x86\x85\xE8\x94\xB5 GPU"), std::string::npos) << "内蔵 in UTF-8";
  EXPECT_NE(saved.find("<!-- \xE8\xA8\xAD\xE5\xAE\x9A -->"), std::string::npos) << "設定 in UTF-8";
  EXPECT_NE(saved.find("<Width>1024</Width>"), std::string::npos);
  CSettingsFile settings(&m_adapters);
  ASSERT_EQ(settings.Open(), 1);
  EXPECT_EQ(settings.GetAdapterIndex(), 1);
  EXPECT_EQ(settings.GetFormatIndex(), 1);
}

// A settings file of about size bytes in one encoding, with a character beyond ASCII.
struct EncodedFile {
  const char* name;
  std::string bytes;
};

std::string Utf16Le(std::string_view ascii) {
  std::string bytes = "\xFF\xFE";
  for (const char c : ascii) {
    bytes += c;
    bytes += '\0';
  }
  return bytes;
}

std::vector<EncodedFile> FilesInEachEncoding(std::size_t size) {
  const auto body = [size](std::string_view declaration, std::string_view other) {
    std::string file =
        std::string(declaration) + "\n<Property><Note>" + std::string(other) + "</Note>\n";
    for (int i = 0; file.size() < size; ++i) {
      file += "  <Other n=\"" + std::to_string(i) + "\">some other setting</Other>\n";
    }
    return file + "</Property>\n";
  };
  return {
      {"Utf8", body("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "caf\xC3\xA9")},
      // The one whose UTF-8 form is half as long: a retry as UTF-8 would fit where it does not.
      {"Utf16", Utf16Le(body("<?xml version=\"1.0\" encoding=\"UTF-16\"?>", "cafe"))},
      {"ShiftJis", body("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>", "\x93\xE0\x91\xA0")},
      {"Latin1", body("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", "caf\xE9")},
  };
}

// A write that the file system refuses (here a file-size limit, as a full disk refuses it) ends
// the save, whatever the encoding: never a second try in another encoding, never a changed file.
TEST_F(SettingsTest, WriteThatFailsInAnyEncodingLeavesTheFileAndNothingBeside) {
  for (const EncodedFile& row : FilesInEachEncoding(8000)) {
    SCOPED_TRACE(row.name);
    WriteSettings(row.bytes);
    CSettingsFile settings(&m_adapters);
    ASSERT_EQ(settings.Open(), 1);
    settings.SetFormatIndex(1);
    {
      const FileSizeLimit limit(row.bytes.size() * 3 / 4);
      try {
        settings.Save();
        ADD_FAILURE() << "the save went through: " << SettingsBytes().size() << " bytes";
      } catch (const CStatusError& e) {
        EXPECT_EQ(e.GetKind(), ErrorKind::SaveRefused);
        EXPECT_EQ(e.GetDescription(), text::Utf8ToUtf16(std::system_category().message(EFBIG)));
        EXPECT_NE(ErrorMessageText(e).find(u"保存できませんでした"), std::u16string::npos);
      }
    }
    EXPECT_TRUE(SettingsBytes() == row.bytes) << "the file changed";
    EXPECT_EQ(m_folder.Names(), Names{kSettings});
  }
}

TEST_F(SettingsTest, BackupIsAsPrivateAsTheFileItKeeps) {
  WriteSettings("<Property><unclosed>");
  ASSERT_EQ(::chmod(kSettings, 0600), 0);
  CSettingsFile settings(&m_adapters);
  EXPECT_EQ(settings.Open(), 0);
  settings.GetFormatIndex();
  ASSERT_EQ(settings.Save(), 1);
  EXPECT_TRUE(settings.KeptUnreadableCopy());
  EXPECT_EQ(StatOf(kBackup).st_mode & 07777, 0600u);
  EXPECT_EQ(StatOf(kSettings).st_mode & 07777, 0600u);
}

TEST_F(SettingsTest, BackupThatCannotBeWrittenMeansNoSave) {
  const std::string broken = FileOfSize(8000) + "<trailing-garbage";
  WriteSettings(broken);
  CSettingsFile settings(&m_adapters);
  EXPECT_EQ(settings.Open(), 0);
  settings.GetFormatIndex();
  {
    const FileSizeLimit limit(4000);
    EXPECT_THROW(settings.Save(), CStatusError);
  }
  EXPECT_FALSE(settings.KeptUnreadableCopy());
  EXPECT_EQ(SettingsBytes(), broken);
  EXPECT_EQ(m_folder.Names(), Names{kSettings});
}

// --- The temporary file and the leftovers of killed saves ------------------------------------

using PosixSaveTest = SettingsTest;

// Whether the current folder's file system makes unnamed files (and nothing refuses them).
bool MakesUnnamedFiles() {
  const int fd = ::open(".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool IsTemporaryName(const std::string& name) {
  const std::string prefix = std::string(kSettings) + ".tmp-";
  return name.size() == prefix.size() + 6 && name.starts_with(prefix);
}

// Whether an exclusive flock on file can be had at once, as the next save tries it.
bool CanLock(const std::string& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return locked;
}

// Another process holding an exclusive flock on file, as a running save holds its temporary
// file, until this is destroyed.
class LockHolder {
 public:
  explicit LockHolder(const std::string& file) {
    int ready[2];
    int release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) throw std::runtime_error("no pipe");
    m_child = ::fork();
    if (m_child == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      const int fd = ::open(file.c_str(), O_RDONLY);
      char answer = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
      (void)!::write(ready[1], &answer, 1);
      (void)!::read(release[0], &answer, 1);  // returns when the parent closes its end
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    m_release = release[1];
    char answer = 'n';
    const bool held = ::read(ready[0], &answer, 1) == 1 && answer == 'y';
    ::close(ready[0]);
    if (!held) throw std::runtime_error("the other process could not lock " + file);
  }
  ~LockHolder() {
    ::close(m_release);
    int status = 0;
    ::waitpid(m_child, &status, 0);
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

 private:
  pid_t m_child = -1;
  int m_release = -1;
};

// A settings run of its own on adapters that ends with OK.
void ChangeAndSave(CAdapterList& adapters) {
  CSettingsFile settings(&adapters);
  vanto::test::ChangeAndSave(settings);
}

TEST_F(PosixSaveTest, TemporaryFileHasNoNameWhileWrittenOrIsLockedWhereUnnamedFilesAreMissing) {
  WriteSettings("old");
  const bool unnamed = MakesUnnamedFiles();
  if (std::getenv("VANTO_EXPECT_NAMED_TEMPORARY") != nullptr) {
    ASSERT_FALSE(unnamed) << "O_TMPFILE was not refused: the fallback is not what runs";
  }
  if (std::getenv("VANTO_EXPECT_UNNAMED_TEMPORARY") != nullptr && !unnamed) {
    GTEST_SKIP() << "the temporary folder's file system makes no unnamed files (O_TMPFILE)";
  }
  bool wrote = false;
  {
    const auto replacement = file::ReplacementBeside(kSettings);
    ASSERT_TRUE(replacement);
    const file::OpenFile out = replacement->File();
    ASSERT_EQ(::write(static_cast<int>(out.handle), "new", 3), 3);
    EXPECT_EQ(ReadBytes(out.path), "new") << "the path opens the file being written";
    const Names names = m_folder.Names();
    if (unnamed) {
      EXPECT_EQ(names, Names{kSettings}) << "no name before it is complete";
      EXPECT_TRUE(out.path.string().starts_with("/proc/self/fd/")) << out.path;
    } else {
      ASSERT_EQ(names.size(), 2u);
      const std::string temporary = *std::next(names.begin());
      EXPECT_TRUE(IsTemporaryName(temporary)) << temporary;
      EXPECT_EQ(out.path.filename(), temporary);
      EXPECT_FALSE(CanLock(temporary)) << "a running save holds its temporary file";
    }
    replacement->Commit();
    wrote = true;
  }
  EXPECT_TRUE(wrote);
  EXPECT_EQ(SettingsBytes(), "new");
  EXPECT_EQ(m_folder.Names(), Names{kSettings});
}

TEST_F(PosixSaveTest, SaveRemovesLeftoversOfKilledSavesButNotOneThatARunningSaveHolds) {
  const std::string before = SettingsWith("22", "Alpha", "-1");
  WriteSettings(before);
  const std::string half = "<?xml version=\"1.0\"?>\n<Property><DX9Gra";
  const Names leftovers = {"VantoConfig.xml.tmp-A1b2C3", "VantoConfig.xml.tmp-zzzzzz"};
  const std::string held = "VantoConfig.xml.tmp-HeLd00";
  // Not of the pattern, or not a plain file: none of them is the program's to remove.
  const Names others = {"VantoConfig.xml.tmp-abcde",
                        "VantoConfig.xml.tmp-abcdefg",
                        "VantoConfig.xml.tmp-ab.def",
                        "VantoConfig.xml.tmp-ab-def",
                        "Other.xml.tmp-abcdef",
                        "xVantoConfig.xml.tmp-abcdef",
                        kBackup,
                        "kept.txt"};
  for (const auto& name : leftovers) WriteBytes(name, half);
  for (const auto& name : others) WriteBytes(name, half);
  WriteBytes(held, half);
  fs::create_symlink("kept.txt", "VantoConfig.xml.tmp-LiNk00");
  fs::create_directory("VantoConfig.xml.tmp-Folder");

  Names after = others;
  after.insert({kSettings, held, "VantoConfig.xml.tmp-LiNk00", "VantoConfig.xml.tmp-Folder"});
  {
    const LockHolder running(held);
    ChangeAndSave(m_adapters);
    EXPECT_EQ(m_folder.Names(), after);
    EXPECT_EQ(ReadBytes(held), half) << "the running save's file is untouched";
  }
  EXPECT_EQ(LoadedFile(kSettings).Text(u"//DeviceName"), u"Gamma Card");
  EXPECT_EQ(ReadBytes("kept.txt"), half);

  // Once no save holds it, it is a leftover like the others.
  ChangeAndSave(m_adapters);
  after.erase(held);
  EXPECT_EQ(m_folder.Names(), after);
}

TEST_F(PosixSaveTest, SavesRunningAtOnceNeverTakeEachOthersTemporaryFileForALeftover) {
  WriteSettings(SettingsWith("22", "Alpha", "-1"));
  constexpr int kProcesses = 4;
  constexpr int kSaves = 40;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int failed = 0;
      for (int i = 0; i < kSaves; ++i) {
        try {
          ChangeAndSave(m_adapters);
        } catch (const CStatusError&) {
          ++failed;
        }
      }
      ::_exit(failed == 0 ? 0 : 1);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a save was refused";
  }
  EXPECT_EQ(m_folder.Names(), Names{kSettings});
  EXPECT_EQ(LoadedFile(kSettings).Text(u"//DeviceName"), u"Gamma Card");
}

TEST_F(PosixSaveTest, BackupLeavesNothingBehindAndRemovesItsOwnLeftovers) {
  WriteSettings("<Property><unclosed>");
  WriteBytes("VantoConfig.xml.bak.tmp-0a1B2c", "killed while keeping a copy");
  ChangeAndSave(m_adapters);
  EXPECT_EQ(ReadBytes(kBackup), "<Property><unclosed>");
  EXPECT_EQ(m_folder.Names(), (Names{kSettings, kBackup}));
}

// --- The written file read back before it replaces the old one -------------------------------

// Files in encodings that libxml2 reads but does not write back faithfully: the document is
// written again as UTF-8, under a declaration that says so, and loses nothing.
TEST_F(PosixSaveTest, EncodingThatDoesNotWriteBackFaithfullyIsSavedAsUtf8) {
  struct Case {
    const char* why;
    std::string declaration;
    std::string note;  // 日本 in the file's encoding
  };
  const Case cases[] = {
      {"UTF-7: written as a file that no parser reads", "encoding=\"UTF-7\"", "+ZeVnLA-"},
      {"HZ-GB-2312: written with a shift before the declaration", "encoding=\"HZ-GB-2312\"",
       "~{HU1>~}"},
      {"SJIS: a tilde comes back as an overline, naming another adapter", "encoding=\"SJIS\"",
       "\x93\xFA\x96\x7B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    UseAdapters({"Alpha", "Beta", "Gamma~Card"});
    WriteSettings("<?xml version=\"1.0\" " + c.declaration + "?>\n<Property><Note>" + c.note +
                  "</Note>" + "<DX9GraphicBase><DeviceName>Alpha</DeviceName></DX9GraphicBase>" +
                  "</Property>\n");
    {
      CSettingsFile settings(&m_adapters);
      ASSERT_EQ(settings.Open(), 1) << "libxml2 reads this encoding";
      ChangeAndSave(m_adapters);
    }
    const std::string saved = SettingsBytes();
    EXPECT_TRUE(saved.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << saved;
    EXPECT_NE(saved.find("\xE6\x97\xA5\xE6\x9C\xAC"), std::string::npos) << "日本 as UTF-8";
    CSettingsFile settings(&m_adapters);
    ASSERT_EQ(settings.Open(), 1);
    EXPECT_EQ(settings.GetAdapterIndex(), 2);
    EXPECT_EQ(settings.GetFormatIndex(), 1);
    EXPECT_EQ(settings.GetUseYUV(), 0);
    EXPECT_EQ(TextAt(settings, u"Note"), u"日本");
    // Shift_JIS is also one that the game's DOM under Wine cannot read: its original stays.
    if (c.declaration == "encoding=\"SJIS\"") {
      EXPECT_TRUE(fs::exists(kBackup));
      fs::remove(kBackup);
    }
    EXPECT_EQ(m_folder.Names(), Names{kSettings});
  }
}

// What a save in place that was killed leaves for the next start, and what that start does with
// each file it may find: the recovery copy (the old bytes), the new document and the note naming
// the file (its full path and device:inode). Only the program's own tear is put back.
TEST_F(SettingsTest, NextStartPutsBackOnlyWhatTheProgramItselfTore) {
  const fs::path state = m_folder.Path() / "state";
  ASSERT_EQ(::setenv("XDG_STATE_HOME", state.c_str(), 1), 0);
  const std::string old = SettingsWith("22", "Alpha", "-1") + "<!-- the player's old file -->\n";
  const std::string fresh = SettingsWith("23", "Gamma Card", "0");
  // Pages of 16 bytes taken from either document, as a power loss may keep them.
  std::string mixed = old;
  for (std::size_t i = 0; i < fresh.size(); i += 32) {
    mixed.replace(i, std::min<std::size_t>(16, fresh.size() - i), fresh.substr(i, 16));
  }
  const std::string theirs = SettingsWith("22", "Beta", "-1") + "<!-- the game's -->\n";
  enum class Note { Complete, Cut, None, OtherFile };
  struct Row {
    const char* what;
    std::string file;
    Note note;
    bool restored;
    bool copyStays;
  };
  const Row rows[] = {
      {"the complete new document: the save got through", fresh, Note::Complete, false, false},
      {"the old bytes: nothing was overwritten", old, Note::Complete, false, false},
      {"killed at the first write", fresh.substr(0, 100) + old.substr(100), Note::Complete, true,
       false},
      {"killed before the cut to the new length", fresh + old.substr(fresh.size()), Note::Complete,
       true, false},
      {"pages of both, as a power loss leaves them", mixed, Note::Complete, true, false},
      {"rewritten by the game since, and it loads", theirs, Note::Complete, false, false},
      {"rewritten by the game since, and it does not load", "<Property><cut", Note::Complete, false,
       true},
      {"killed while the note was written", fresh.substr(0, 100) + old.substr(100), Note::Cut,
       false, false},
      {"killed before the note", fresh.substr(0, 100) + old.substr(100), Note::None, false, false},
      {"a torn file of another file in its place (installed anew)",
       fresh.substr(0, 100) + old.substr(100), Note::OtherFile, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    WriteSettings(row.file);
    const fs::path copy = file::RecoveryCopyOf(fs::absolute(kSettings));
    fs::create_directories(copy.parent_path());
    WriteBytes(copy, old);
    WriteBytes(copy.string() + ".new", fresh);
    struct stat st = StatOf(kSettings);
    const std::string identity = row.note == Note::OtherFile
                                     ? "1:1"
                                     : std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    const std::string note = "path " + fs::absolute(kSettings).lexically_normal().string() +
                             "\nidentity " + identity + "\nend\n";
    if (row.note == Note::Complete || row.note == Note::OtherFile) {
      WriteBytes(copy.string() + ".note", note);
    }
    if (row.note == Note::Cut) WriteBytes(copy.string() + ".note", note.substr(0, note.size() - 2));

    CSettingsFile settings(&m_adapters);
    settings.Open();
    EXPECT_EQ(settings.RestoredInterruptedSave(), row.restored);
    EXPECT_EQ(SettingsBytes(), row.restored ? old : row.file);
    EXPECT_EQ(fs::exists(copy), row.copyStays);
    EXPECT_EQ(settings.KeptRecoveryCopy(), row.copyStays ? copy : fs::path());
    if (row.copyStays) {
      EXPECT_EQ(ReadBytes(copy), old);
      fs::remove_all(state);
    }
    EXPECT_FALSE(fs::exists(copy.string() + ".new"));
    EXPECT_FALSE(fs::exists(copy.string() + ".note"));
  }
  ::unsetenv("XDG_STATE_HOME");
}

}  // namespace
}  // namespace vanto::test
