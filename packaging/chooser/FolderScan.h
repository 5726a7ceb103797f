// Where a player's games live, and which of those folders hold a VantoConfig.xml.
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>
#include <vector>

namespace vanto::chooser {

struct ScanLimits {
  int maxDepth = 4;  // the roots' own subfolders are depth 1
  std::chrono::milliseconds timeLimit{2000};
};

// The library folders named in a Steam libraryfolders.vdf ("path" values).
std::vector<std::filesystem::path> SteamLibraries(std::string_view vdf);

// The folders searched for games: the Steam libraries of the native and the Flatpak Steam,
// ~/Games, and the folders of Lutris, Heroic and Bottles; those that exist, each once.
std::vector<std::filesystem::path> DefaultSearchRoots(const std::filesystem::path& home,
                                                      const std::filesystem::path& dataHome);

// The folders under roots (the roots too) that hold a VantoConfig.xml, down to maxDepth and
// for at most timeLimit; symbolic links to folders are neither listed nor entered. Sorted.
std::vector<std::filesystem::path> FindSettingsFolders(
    const std::vector<std::filesystem::path>& roots, const ScanLimits& limits = {});

}  // namespace vanto::chooser
