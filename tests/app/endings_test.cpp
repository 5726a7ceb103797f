// How a configuration run ends, for every way it can end: the exit status, each message the
// player sees (its text and icon, and whether the dialog owned it), and the settings file after.
// The real program logic (CConfigApp, the dialogs, the settings file on the real libxml2 DOM and
// POSIX file layer) on the null window backend and a fake adapter query: no display, no Qt, no
// root.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "FakeAdapters.h"
#include "UnitSupport.h"
#include "app/ConfigApp.h"
#include "platform/ui/null/NullUi.h"

namespace vanto::gpu {

// The program's query is the test's fake one.
std::unique_ptr<AdapterQuery> CreateAdapterQuery(std::uint32_t sdkVersion) {
  // Defined under the program's own name and signature, so CConfigApp's adapter list comes from
  // this at link time, with no branch in the program for tests.
  return test::CreateFakeQuery(sdkVersion);
}

}  // namespace vanto::gpu

namespace vanto::test {
namespace {

namespace fs = std::filesystem;
using ui::MessageIcon;
using ui::null::TheSession;

// Each part serves a check: Beta is the second of the fake adapters, so keeping it differs from
// taking the first. UseYUV is absent, so finding it after a save shows that it was added. Other is
// no setting of the dialog and must survive.
constexpr char kGood[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Property><DX9GraphicBase><DeviceMode>"
    "<Format>22</Format></DeviceMode><DeviceName>Beta</DeviceName></DX9GraphicBase>"
    "<Other>kept</Other></Property>\n";

struct Expected {
  MessageIcon icon;
  const char16_t* start;  // the message's first words
};

struct Row {
  const char* what;
  std::function<void()> arrange;  // the folder before the run
  ui::null::Player player;        // none: Cancel
  int status;
  std::vector<Expected> messages;
  bool dialogShown;
  std::function<void()> check;  // the folder after the run
};

// Touches no control, so what gets saved is what the dialog held when it opened.
int PressOk(ui::CDialog&) { return ui::IDOK; }

class EndingsTest : public ::testing::TestWithParam<Row> {
 protected:
  // The fake adapters and the session are globals shared by all cases; without this reset, one
  // row's messages, player or windowFails would reach the next.
  void SetUp() override {
    Gpu() = FakeGpu{};
    Gpu().descriptions = {"Alpha", "Beta"};
    TheSession() = ui::null::Session{};
  }

  // AfxWinMain takes no argument, so the app object must exist before the call and outlive it. A
  // new one for each run keeps state from carrying over.
  static int Run() {
    CConfigApp app;
    return ui::AfxWinMain();
  }

  CurrentFolder m_folder;
};

std::string Bytes() { return ReadBytes(kSettings); }

struct FileSizeLimit;
// Global because the limit must outlast the player that makes it: the save comes after the player
// has returned.
std::unique_ptr<FileSizeLimit> g_limit;  // set by a row's player, gone after its run

// Files may grow to limit bytes while this lives: writes beyond fail with EFBIG, as on a full
// disk.
struct FileSizeLimit {
  explicit FileSizeLimit(rlim_t limit) {
    ::getrlimit(RLIMIT_FSIZE, &old);
    // The default action of SIGXFSZ ends the process; ignored, the write returns EFBIG instead.
    handler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit changes. The hard limit stays as copied, since a process without
    // privileges could not raise it again in the destructor.
    rlimit lowered = old;
    lowered.rlim_cur = limit;
    ::setrlimit(RLIMIT_FSIZE, &lowered);
  }
  // The limit goes back before the handler, so no write meets the low limit with the signal's
  // default action in place.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, handler);
  }
  rlimit old{};
  void (*handler)(int) = nullptr;
};

TEST_P(EndingsTest, EndsWithItsStatusMessagesAndFile) {
  const Row& row = GetParam();
  row.arrange();
  // Set after arrange on the same session, which is not reset here: arrange may already have set
  // windowFails in it.
  TheSession().player = row.player;
  EXPECT_EQ(Run(), row.status);
  // Lifted before any further check, since the early return of ASSERT_EQ below would otherwise
  // leave it on for later rows, and test output going to a file would be cut too.
  g_limit.reset();
  const auto& shown = TheSession().messages;
  // Must stop the test on a mismatch, as the loop indexes both lists by the same i.
  ASSERT_EQ(shown.size(), row.messages.size());
  for (std::size_t i = 0; i < shown.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(shown[i].caption, u"TALVERIN Config");
    EXPECT_EQ(shown[i].icon, row.messages[i].icon);
    // Searching backwards from position 0 can match only there, so this is a prefix test: 0 for a
    // match, npos otherwise.
    EXPECT_EQ(shown[i].text.rfind(row.messages[i].start, 0), 0u)
        << std::string(shown[i].text.begin(), shown[i].text.end()).size();
    EXPECT_FALSE(shown[i].owned) << "the dialog is gone when the message shows";
  }
  EXPECT_EQ(!TheSession().dialogsRun.empty(), row.dialogShown);
  row.check();
}

// Order of fields: name, arrange, player, status, messages, dialogShown, check. In the NUL row the
// backup must hold the whole file, also what was not read: the length of kGood plus 11, one for
// the NUL and ten for the comment after it.
const Row kRows[] = {
    {"OK saves the three settings and keeps the rest",
     [] { WriteBytes(kSettings, kGood); },
     PressOk,
     0,
     {},
     true,
     [] {
       EXPECT_NE(Bytes().find("<DeviceName>Beta</DeviceName>"), std::string::npos);
       EXPECT_NE(Bytes().find("<UseYUV>-1</UseYUV>"), std::string::npos);
       EXPECT_NE(Bytes().find("<Other>kept</Other>"), std::string::npos);
     }},
    {"Cancel leaves the file",
     [] { WriteBytes(kSettings, kGood); },
     nullptr,
     0,
     {},
     true,
     [] { EXPECT_EQ(Bytes(), kGood); }},
    {"OK with no file creates it",
     [] {},
     PressOk,
     0,
     {},
     true,
     [] { EXPECT_NE(Bytes().find("<Format>22</Format>"), std::string::npos); }},
    {"a dialog that cannot be shown",
     [] {
       WriteBytes(kSettings, kGood);
       TheSession().windowFails = true;
     },
     PressOk,
     2,
     {{MessageIcon::Error, u"設定ダイアログを表示できませんでした。"}},
     false,
     [] { EXPECT_EQ(Bytes(), kGood); }},
    {"a file that does not load is kept as the .bak",
     [] { WriteBytes(kSettings, "<Property><cut"); },
     PressOk,
     0,
     {{MessageIcon::Information, u"読み込めなかった設定ファイルを VantoConfig.xml.bak"}},
     true,
     [] { EXPECT_EQ(ReadBytes(kBackup), "<Property><cut"); }},
    {"a file the game cannot read is converted",
     [] {
       WriteBytes(kSettings,
                  "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><Property><A>\x82\xa0</A>"
                  "</Property>");
     },
     PressOk,
     0,
     {{MessageIcon::Information, u"設定ファイル VantoConfig.xml を UTF-8 に変換"}},
     true,
     [] { EXPECT_NE(Bytes().find("UTF-8"), std::string::npos); }},
    {"a file read up to a NUL byte",
     [] { WriteBytes(kSettings, std::string(kGood) + std::string(1, '\0') + "<!-- x -->"); },
     PressOk,
     0,
     {{MessageIcon::Information, u"設定ファイル VantoConfig.xml の NUL 文字"}},
     true,
     [] { EXPECT_EQ(ReadBytes(kBackup).size(), std::string(kGood).size() + 11); }},
    {"a root other than Property",
     [] { WriteBytes(kSettings, "<Settings/>"); },
     PressOk,
     2,
     {{MessageIcon::Error, u"設定ファイル VantoConfig.xml のルート要素が Property"}},
     false,
     [] { EXPECT_EQ(Bytes(), "<Settings/>"); }},
    {"a folder in the file's place",
     [] { fs::create_directory(kSettings); },
     PressOk,
     2,
     {{MessageIcon::Error, u"設定ファイル VantoConfig.xml は通常のファイルではありません"}},
     false,
     [] { EXPECT_TRUE(fs::is_directory(kSettings)); }},
    {"a file another program left unloadable while the dialog was open",
     [] { WriteBytes(kSettings, kGood); },
     [](ui::CDialog&) {
       // Runs between the load and the save, so the save meets a file unlike the one loaded. It
       // must leave that file as it is.
       WriteBytes(kSettings, "<Property><half");
       return ui::IDOK;
     },
     2,
     {{MessageIcon::Error, u"設定ファイル VantoConfig.xml はダイアログを開いている間に"}},
     true,
     [] { EXPECT_EQ(Bytes(), "<Property><half"); }},
    {"a write the file system refuses",
     [] { WriteBytes(kSettings, kGood); },
     [](ui::CDialog&) {
       // 16 bytes is less than any settings document here. Set only now, so that arrange could
       // still write the file in full; the old content must survive the failed write.
       g_limit = std::make_unique<FileSizeLimit>(16);
       return ui::IDOK;
     },
     2,
     {{MessageIcon::Error, u"設定ファイル VantoConfig.xml を保存できませんでした。"}},
     true,
     [] { EXPECT_EQ(Bytes(), kGood); }},
};

// Each case named after its row: its words, run together.
std::string CaseName(const ::testing::TestParamInfo<Row>& info) {
  // GoogleTest takes only letters, digits and underscores in a case name, and each name must be
  // unique, so two rows may not differ in punctuation or spacing alone. "a file read up to a NUL
  // byte" becomes AFileReadUpToANULByte.
  std::string name;
  bool upper = true;
  for (const char c : std::string_view(info.param.what)) {
    const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!word) {
      upper = true;
      continue;
    }
    name += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    upper = false;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Run, EndingsTest, ::testing::ValuesIn(kRows), CaseName);

TEST(EndingsDeathTest, AFailedEnumerationEndsWithStatus1AndNothingShown) {
  CurrentFolder folder;
  WriteBytes(kSettings, kGood);
  Gpu() = FakeGpu{};
  Gpu().descriptions = {};
  TheSession() = ui::null::Session{};
  // The statement runs in a child process, where the exit status tells how it ended. Had
  // AfxWinMain returned, the child would exit with 100 plus its status, or 99 if something was
  // shown; so status 1 can only come from an exit inside the run.
  EXPECT_EXIT(
      {
        CConfigApp app;
        const int status = ui::AfxWinMain();
        std::exit(TheSession().messages.empty() && TheSession().dialogsRun.empty() ? 100 + status
                                                                                   : 99);
      },
      ::testing::ExitedWithCode(1), "");
  // Checked in the parent: the child worked on the same folder, so a change it made would show
  // here.
  EXPECT_EQ(Bytes(), kGood);
}

}  // namespace
}  // namespace vanto::test
