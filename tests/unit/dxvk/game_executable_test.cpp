// The game's own executable, whose "[name.exe]" section DXVK applies: a launcher's record first,
// else the single exe left in the folder, else none.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/gpu/vulkan/GameExecutable.h"

namespace vanto::gpu::dxvk {
namespace {

namespace fs = std::filesystem;

// Checks how the game's exe is chosen for a folder and how the launchers' own files become the
// records that choice uses. The fixture tests make empty files in a temporary folder and pass it
// to FindGameExe with a list of LauncherGame records: with an empty list the folder's content
// decides, otherwise a record whose exe lies in that folder does. The GOG test runs the whole
// path, from Heroic's files on disk through HeroicGames to the chosen name. The last test needs no
// folder and gives each parser text directly.
class GameExecutable : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name is part of the path, so tests of this fixture running at the same time in
    // separate processes don't empty each other's folder.
    m_folder = fs::temp_directory_path() /
               ("vanto-exe-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that ended before TearDown can leave files here, and a leftover exe would count as a
    // candidate.
    fs::remove_all(m_folder);
    fs::create_directories(m_folder);
  }
  void TearDown() override { fs::remove_all(m_folder); }
  // Creates empty files, since these tests depend on names and not on content. A parent folder in
  // a name must already exist, because opening the stream doesn't create it.
  void Touch(const std::vector<std::string>& names) {
    for (const std::string& name : names) std::ofstream(m_folder / name) << "";
  }
  fs::path m_folder;
};

TEST_F(GameExecutable, TheSingleExeLeftInTheFolder) {
  struct Case {
    const char* what;
    std::vector<std::string> files;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"no exe", {"VantoConfig.xml"}, std::nullopt},
      {"the game alone", {"Talverin.exe"}, "Talverin.exe"},
      {"beside the settings program, uninstaller, setup and launcher",
       {"Talverin.exe", "VantoConfig.exe", "unins000.exe", "Setup.exe", "DXSETUP.exe",
        "GameLauncher.exe", "vcredist_installer.EXE"},
       "Talverin.exe"},
      {"the case of the exe's name is kept", {"TALVERIN.EXE"}, "TALVERIN.EXE"},
      // Measured: [other.exe] applied beside the game; two candidates now give none.
      {"two exes left: none", {"Talverin.exe", "other.exe"}, std::nullopt},
      {"only programs set aside: none", {"VantoConfig.exe", "unins000.exe"}, std::nullopt},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty folder; an exe from the case before would turn a single
    // candidate into two.
    fs::remove_all(m_folder);
    fs::create_directories(m_folder);
    Touch(c.files);
    const GameExe found = FindGameExe(m_folder, {});
    EXPECT_EQ(found.name, c.expected) << c.what;
    // The source must agree with the name: OnlyExe when a name is expected, None when it is
    // nullopt.
    EXPECT_EQ(found.from, c.expected ? GameExe::From::OnlyExe : GameExe::From::None) << c.what;
  }
  // The last case's VantoConfig.exe and unins000.exe are still here. If the folder counted as a
  // program, Folder.exe and Talverin.exe would be two candidates and the result would be none.
  fs::create_directories(m_folder / "Folder.exe");  // a folder is no program
  Touch({"Talverin.exe"});
  EXPECT_EQ(FindGameExe(m_folder, {}).name, "Talverin.exe");
}

TEST_F(GameExecutable, ALaunchersRecordComesFirst) {
  Touch({"Talverin.exe", "other.exe"});
  // The Lutris exe lies in another folder, so it doesn't match. The Bottles and Heroic exes both
  // lie in this one, and the earlier record is expected to win.
  const std::vector<LauncherGame> records = {
      {"Lutris", "/elsewhere/Other.exe", "/p1", ""},
      {"Bottles", m_folder / "Talverin.exe", "/bottle", ""},
      {"Heroic", m_folder / "other.exe", "", "Talv"},
  };
  // With two exes in the folder the single-exe rule gives none, so a name found here can only come
  // from a record.
  const GameExe found = FindGameExe(m_folder, records);
  EXPECT_EQ(found.name, "Talverin.exe");
  EXPECT_EQ(found.from, GameExe::From::Launcher);
  EXPECT_EQ(found.launcher, "Bottles");
  EXPECT_EQ(found.prefix, fs::path("/bottle"));
  // The record's spelling is the process's name, even where the file's case differs.
  EXPECT_EQ(FindGameExe(m_folder, {{"Lutris", m_folder / "TALVERIN.exe", "", ""}}).name,
            "TALVERIN.exe");
}

// Heroic's GOG record names the folder; the game's own GOG file names the exe that Heroic starts.
TEST_F(GameExecutable, HeroicsGogGamesThroughTheirGogGameFile) {
  const fs::path config = m_folder / "config";
  const fs::path game = m_folder / "Games/Heroic/Talverin";
  fs::create_directories(game / "bin");
  fs::create_directories(config / "heroic/gog_store");
  // Two exes beside each other: the single-exe rule finds none, the record finds the game's.
  for (const char* exe : {"bin/Talverin.exe", "bin/TalverinEditor.exe"}) {
    std::ofstream(game / exe) << "";
  }
  // The executable is empty, so the exe has to come from the goggame file, whose name carries the
  // appName, 1207664643.
  std::ofstream(config / "heroic/gog_store/installed.json")
      << R"({"installed": [{"platform": "windows", "executable": "", "install_path": ")"
      << game.string() << R"(", "install_size": "1 GiB", "is_dlc": false, "version": "1.2",
          "appName": "1207664643", "installedWith": "gogdl", "language": "en-US"}]})";
  // The raw string passes both backslashes to the JSON parser, which reads them as one:
  // bin\Talverin.exe, relative to install_path. The editor's task comes first but isn't primary,
  // so taking the first task would fail here.
  std::ofstream(game / "goggame-1207664643.info")
      << R"({"gameId": "1207664643", "rootGameId": "1207664643", "name": "TALVERIN",
          "playTasks": [{"category": "tool", "isPrimary": false, "path": "bin\\TalverinEditor.exe",
          "type": "FileTask"}, {"category": "game", "isPrimary": true, "path": "bin\\Talverin.exe",
          "type": "FileTask", "workingDir": "bin"}]})";
  EXPECT_FALSE(FindGameExe(game / "bin", {}).name.has_value());
  // The folder asked about is bin, one level below install_path, so the match has to use the exe's
  // own folder.
  const GameExe found = FindGameExe(game / "bin", HeroicGames(config));
  EXPECT_EQ(found.name, "Talverin.exe");
  EXPECT_EQ(found.from, GameExe::From::Launcher);
  EXPECT_EQ(found.launcher, "Heroic");
}

TEST(LauncherRecords, EachLaunchersFile) {
  const auto lutris = LutrisGameFile(
      "game:\n  exe: /home/u/Games/talverin/drive_c/Talverin/Talverin.exe\n"
      "  prefix: '/home/u/Games/talverin'\ngame_slug: talverin\nsystem: {}\n"
      "wine:\n  exe: /not/this.exe\n");
  // A fatal check, because the lines after it index the first element.
  ASSERT_EQ(lutris.size(), 1u);
  EXPECT_EQ(lutris[0].exe, fs::path("/home/u/Games/talverin/drive_c/Talverin/Talverin.exe"));
  EXPECT_EQ(lutris[0].prefix, fs::path("/home/u/Games/talverin"));
  // A relative exe is joined to working_dir; without one, as in the check below, it gives no
  // record.
  const auto relative =
      LutrisGameFile("game:\n  exe: \"Talverin.exe\"\n  working_dir: /g/Talverin\n");
  ASSERT_EQ(relative.size(), 1u);
  EXPECT_EQ(relative[0].exe, fs::path("/g/Talverin/Talverin.exe"));
  EXPECT_TRUE(LutrisGameFile("game:\n  exe: Talverin.exe\n").empty());

  // The entry "Other" has no executable and gives no record, so one of the two remains.
  const auto legendary = HeroicLegendaryInstalled(
      R"({"Talv": {"app_name": "Talv", "install_path": "/home/u/Games/Heroic/Talverin",
          "executable": "Talverin.exe", "is_dlc": false, "install_size": 12},
          "Other": {"install_path": "/x"}})");
  ASSERT_EQ(legendary.size(), 1u);
  EXPECT_EQ(legendary[0].exe, fs::path("/home/u/Games/Heroic/Talverin/Talverin.exe"));
  // Stands for a missing goggame file: the empty text leaves game 3, whose executable is empty,
  // without an exe.
  const auto noInfo = [](const fs::path&) { return std::string(); };
  const auto gog = HeroicGogInstalled(
      R"({"installed": [{"platform": "windows", "executable": "Game.exe", "appName": "1",
          "install_path": "/g/One"},
          {"platform": "linux", "executable": "game.sh", "appName": "2", "install_path": "/g/Two"},
          {"platform": "windows", "executable": "", "appName": "3", "install_path": "/g/Three"},
          {"platform": "windows", "executable": "/g/Four/x/Four.exe", "appName": "4",
          "install_path": "/g/Four"}]})",
      noInfo);
  ASSERT_EQ(gog.size(), 2u);  // the native Linux game and the one without an exe are left out
  EXPECT_EQ(gog[0].exe, fs::path("/g/One/Game.exe"));
  EXPECT_EQ(gog[0].id, "1");
  EXPECT_EQ(gog[1].exe, fs::path("/g/Four/x/Four.exe"));
  EXPECT_TRUE(HeroicGogInstalled(R"({"installed": {}})", noInfo).empty());
  struct Task {
    const char* info;
    fs::path expected;
  };
  // Only a primary task with a path gives an exe, and its backslashes become separators: a\b\G.EXE
  // is a/b/G.EXE. A path that climbs out with "..", a link task and JSON cut short each give an
  // empty path.
  const Task tasks[] = {
      {R"({"playTasks": [{"isPrimary": true, "path": "Game.exe"}]})", "Game.exe"},
      {R"({"playTasks": [{"path": "Other.exe"}, {"isPrimary": true, "path": "a\\b\\G.EXE"}]})",
       "a/b/G.EXE"},
      {R"({"playTasks": [{"isPrimary": false, "path": "Game.exe"}]})", {}},
      {R"({"playTasks": [{"isPrimary": true, "path": "..\\..\\Game.exe"}]})", {}},
      {R"({"playTasks": [{"isPrimary": true, "type": "URLTask", "link": "https://x"}]})", {}},
      {R"({"playTasks": )", {}},
  };
  for (const Task& t : tasks) EXPECT_EQ(GogPrimaryTask(t.info), t.expected) << t.info;

  const auto sideload = HeroicSideloadLibrary(
      R"({"games": [{"app_name": "x", "install": {"executable": "\/g\/T\u00e9st\/Game.exe",
          "platform": "windows"}, "folder_name": "/g/T\u00e9st"}]})");
  ASSERT_EQ(sideload.size(), 1u);
  EXPECT_EQ(sideload[0].exe, fs::path("/g/T\xC3\xA9st/Game.exe"));
  EXPECT_TRUE(HeroicLegendaryInstalled("{\"a\": ").empty());  // cut short: nothing
  EXPECT_EQ(legendary[0].id, "Talv");
  EXPECT_EQ(sideload[0].id, "x");
  EXPECT_EQ(HeroicGamePrefix(R"({"Talv": {"winePrefix": "/home/u/Games/Heroic/Prefixes/Talv",
                                 "wineVersion": {"type": "proton"}}})",
                             "Talv"),
            fs::path("/home/u/Games/Heroic/Prefixes/Talv"));
  // Another game's prefix is never borrowed; an id that isn't in the text gives an empty path.
  EXPECT_EQ(HeroicGamePrefix(R"({"Other": {"winePrefix": "/p"}})", "Talv"), fs::path());

  const auto bottles = BottlesBottle(
      "Arch: win64\nExternal_Programs:\n  0b1c:\n    executable: Talverin.exe\n"
      "    folder: /g/Talverin\n    name: Talverin\n    path: /g/Talverin/Talverin.exe\n"
      "Name: Games\nPath: Games\n",
      "/home/u/.local/share/bottles/bottles/Games");
  ASSERT_EQ(bottles.size(), 1u);
  EXPECT_EQ(bottles[0].exe, fs::path("/g/Talverin/Talverin.exe"));
  // The prefix is the bottle folder passed as the second argument, not the short "Path: Games" in
  // the text.
  EXPECT_EQ(bottles[0].prefix, fs::path("/home/u/.local/share/bottles/bottles/Games"));
}

}  // namespace
}  // namespace vanto::gpu::dxvk
