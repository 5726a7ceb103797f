// Saving the settings file on a POSIX file system: atomic replacement, permission bits,
// symbolic links, the encoding kept, and a write that fails half way.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>
#include <system_error>

#include "SettingsFixture.h"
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

TEST_F(SettingsTest, ShiftJisFileStaysShiftJis) {
  UseAdapters({"Radeon", "\xE5\x86\x85\xE8\x94\xB5 GPU"});  // 内蔵 GPU, as narrow (UTF-8) text
  WriteSettings(
      "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<!-- \x90\xDD\x92\xE8 -->\n"
      "<Property><DX9GraphicBase><DeviceName>\x93\xE0\x91\xA0 GPU</DeviceName>"
      "</DX9GraphicBase></Property>\n");
  {
    CSettingsFile settings(&m_adapters);
    ASSERT_EQ(settings.Open(), 1);
    EXPECT_EQ(settings.GetAdapterIndex(), 1);
    settings.SetFormatIndex(1);
    ASSERT_EQ(settings.Save(), 1);
  }
  const std::string saved = SettingsBytes();
  EXPECT_NE(saved.find("encoding=\"Shift_JIS\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("\x93\xE0\x91\xA0 GPU"), std::string::npos) << "内蔵 in Shift_JIS";
  EXPECT_NE(saved.find("<!-- \x90\xDD\x92\xE8 -->"), std::string::npos) << "設定 in Shift_JIS";
  CSettingsFile settings(&m_adapters);
  ASSERT_EQ(settings.Open(), 1);
  EXPECT_EQ(settings.GetAdapterIndex(), 1);
  EXPECT_EQ(settings.GetFormatIndex(), 1);
}

TEST_F(SettingsTest, WriteThatFailsLeavesTheOldFileAndNoTemporaryFile) {
  const std::string file = FileOfSize(8000);
  WriteSettings(file);
  CSettingsFile settings(&m_adapters);
  ASSERT_EQ(settings.Open(), 1);
  settings.SetFormatIndex(1);
  {
    const FileSizeLimit limit(4000);
    try {
      settings.Save();
      FAIL() << "the save went through";
    } catch (const CStatusError& e) {
      EXPECT_EQ(e.GetKind(), ErrorKind::SaveRefused);
      EXPECT_EQ(e.GetDescription(), text::Utf8ToUtf16(std::system_category().message(EFBIG)));
    }
  }
  EXPECT_EQ(SettingsBytes(), file);
  EXPECT_EQ(m_folder.Names(), Names{kSettings});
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

}  // namespace
}  // namespace vanto::test
