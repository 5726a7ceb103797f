// The game's own executable, whose name picks the "[name.exe]" section of dxvk.conf (DXVK
// compares it with the name of the process that loads it). Found in this order: the exe that a
// launcher's record names for the game folder (Lutris' game file, Heroic's Epic, GOG and
// sideloaded lists, Bottles' programs); else the single .exe left in the folder once
// VantoConfig.exe, uninstallers (unins*) and setup or launcher programs are set aside; else none. A
// Steam app manifest names the folder but no exe: Steam's games take the single-exe rule. Plain
// C++: no Vulkan, no Qt.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vanto::gpu::dxvk {

// One game as a launcher records it.
struct LauncherGame {
  std::string launcher;          // "Lutris", "Heroic", "Bottles"
  std::filesystem::path exe;     // absolute
  std::filesystem::path prefix;  // its Wine prefix; empty when the record names none
  std::string id;                // the launcher's name for the game (Heroic: its app name)
};

// The records of each launcher, from its own files. configHome and dataHome are
// $XDG_CONFIG_HOME and $XDG_DATA_HOME (~/.config and ~/.local/share by default).
std::vector<LauncherGame> LutrisGames(const std::filesystem::path& configHome,
                                      const std::filesystem::path& dataHome);
std::vector<LauncherGame> HeroicGames(const std::filesystem::path& configHome);
std::vector<LauncherGame> BottlesGames(const std::filesystem::path& dataHome);

// The records' texts, for the table tests: a Lutris game file (YAML), Heroic's legendary
// installed.json, its GOG installed.json and sideload library.json, a Bottles bottle.yml (bottle:
// its folder, the prefix).
std::vector<LauncherGame> LutrisGameFile(std::string_view yaml);
std::vector<LauncherGame> HeroicLegendaryInstalled(std::string_view json);
std::vector<LauncherGame> HeroicSideloadLibrary(std::string_view json);
// gog_store/installed.json names each game's folder and id, seldom its exe: a game whose record
// names none gets its folder's GOG game file (goggame-ID.info, read through readInfo; empty when
// there is none), whose primary play task is the program that Heroic starts.
std::vector<LauncherGame> HeroicGogInstalled(
    std::string_view json,
    const std::function<std::string(const std::filesystem::path&)>& readInfo);
// The primary play task's program in a goggame-ID.info, relative to the game's folder; empty when
// the file names none.
std::filesystem::path GogPrimaryTask(std::string_view json);
std::vector<LauncherGame> BottlesBottle(std::string_view yaml, const std::filesystem::path& bottle);
// Heroic's GamesConfig/ID.json: the game's "winePrefix" (empty when it names none).
std::filesystem::path HeroicGamePrefix(std::string_view json, const std::string& id);

struct GameExe {
  enum class From { Launcher, OnlyExe, None };
  std::optional<std::string> name;  // the file name as the game's process has it
  From from = From::None;
  std::string launcher;          // for From::Launcher
  std::filesystem::path prefix;  // the launcher record's prefix, where it names one
};

// Whether the single-exe rule sets this file name aside (VantoConfig.exe, unins*, setup and
// launcher programs), without regard to case.
bool IsSetAside(std::string_view exeName);

// The game's exe in folder: the first record whose exe is in folder, else the single exe left.
GameExe FindGameExe(const std::filesystem::path& folder, const std::vector<LauncherGame>& records);

}  // namespace vanto::gpu::dxvk
