// Where a player's games live, and which of those folders hold the game's files.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

namespace vanto::chooser {

// A folder to search, and how deep: its own subfolders are depth 1.
struct SearchRoot {
  std::filesystem::path folder;
  int depth = 4;
  bool operator==(const SearchRoot&) const = default;
};

// The folders below a Wine prefix's drive_c where installers put programs; a game sits one or
// two levels below them (GAME, or MAKER/GAME).
inline constexpr int kInstallerDepth = 2;

// How much of the disk one scan reads at most, counted in folder entries, so that a scan ends
// with the same result on any machine however slow its disk.
inline constexpr std::size_t kMaxEntriesRead = 50000;

// The library folders named in a Steam libraryfolders.vdf ("path" values).
std::vector<std::filesystem::path> SteamLibraries(std::string_view vdf);

// The folders searched for games: the Steam libraries of the native and the Flatpak Steam,
// ~/Games, and the folders of Lutris, Heroic and Bottles (depth 4); and below every Wine prefix
// found among them (Proton's, Lutris', Heroic's, Bottles', ~/.wine) drive_c's Program Files,
// Program Files (x86), Games and GOG Games (kInstallerDepth). Those that exist, each once.
std::vector<SearchRoot> DefaultSearchRoots(const std::filesystem::path& home,
                                           const std::filesystem::path& dataHome);

// The folders under roots (the roots too) that hold VantoConfig.xml or VantoConfig.exe, in any
// case as Wine finds them, down to each root's depth and for at most maxEntries folder entries
// read in all; symbolic links to folders are neither listed nor entered. Sorted.
std::vector<std::filesystem::path> FindSettingsFolders(const std::vector<SearchRoot>& roots,
                                                       std::size_t maxEntries = kMaxEntriesRead);

}  // namespace vanto::chooser
