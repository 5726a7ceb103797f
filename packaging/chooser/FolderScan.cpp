/*
 * Collects the folders where games are usually installed and searches them for folders that hold
 * the settings file. DefaultSearchRoots gathers candidates from fixed places, from Steam's library
 * files and from Lutris settings, then reduces them to existing, distinct folders, a list that
 * FindSettingsFolders can take as its roots. The search is bounded by depth and by time, and
 * returns what it has when the time is up. File system queries report through an error_code, so a
 * missing or unreadable path counts as "not there" instead of throwing.
 */
#include "FolderScan.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <system_error>

namespace vanto::chooser {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSettingsFile = "VantoConfig.xml";

// A file that cannot be opened gives an empty string, so a missing config reads like one that
// names no folders.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool IsFolder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// Links are followed here: a VantoConfig.xml that links to a regular file counts, a folder of that
// name does not.
bool HoldsSettings(const fs::path& folder) {
  std::error_code ec;
  return fs::is_regular_file(folder / kSettingsFile, ec);
}

// Lutris keeps its games folder in system.yml as "game_path: FOLDER".
void AddLutrisGamePath(const fs::path& systemYml, std::vector<fs::path>& roots) {
  std::istringstream lines(ReadFile(systemYml));
  // The lazy group leaves a closing quote and trailing blanks to the rest of the pattern:
  // game_path: '/data/My Games' gives /data/My Games.
  static const std::regex kGamePath(R"(^\s*game_path:\s*['"]?([^'"]+?)['"]?\s*$)");
  std::smatch m;
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_match(line, m, kGamePath)) roots.emplace_back(m[1].str());
  }
}

}  // namespace

std::vector<fs::path> SteamLibraries(std::string_view vdf) {
  // Key-value text: "path"  "/home/user/SteamLibrary", with \\ and \" escaped in values.
  static const std::regex kPath(R"re("path"\s+"((?:[^"\\]|\\.)*)")re", std::regex::icase);
  std::vector<fs::path> libraries;
  // The regex iterators point into this string, so it has to outlive the loop.
  const std::string text(vdf);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kPath);
       it != std::sregex_iterator(); ++it) {
    std::string value;
    const std::string raw = (*it)[1].str();
    for (std::size_t i = 0; i < raw.size(); ++i) {
      // Drops the escaping backslash and keeps the character after it: G\\a becomes G\a, and \"
      // becomes a plain quote.
      if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
      value += raw[i];
    }
    if (!value.empty()) libraries.emplace_back(value);
  }
  return libraries;
}

std::vector<fs::path> DefaultSearchRoots(const fs::path& home, const fs::path& dataHome) {
  std::vector<fs::path> roots;
  const fs::path flatpak = home / ".var/app";
  for (const fs::path& steam : {dataHome / "Steam", home / ".steam/steam", home / ".steam/root",
                                flatpak / "com.valvesoftware.Steam/.local/share/Steam",
                                flatpak / "com.valvesoftware.Steam/data/Steam"}) {
    if (!IsFolder(steam)) continue;
    roots.push_back(steam / "steamapps/common");
    for (const fs::path& vdf :
         {steam / "steamapps/libraryfolders.vdf", steam / "config/libraryfolders.vdf"}) {
      for (const fs::path& library : SteamLibraries(ReadFile(vdf))) {
        roots.push_back(library / "steamapps/common");
      }
    }
  }
  // ~/Games is also where Lutris installs by default; Heroic uses ~/Games/Heroic.
  roots.push_back(home / "Games");
  roots.push_back(home / "Games/Heroic");
  AddLutrisGamePath(home / ".config/lutris/system.yml", roots);
  AddLutrisGamePath(flatpak / "net.lutris.Lutris/config/lutris/system.yml", roots);
  roots.push_back(dataHome / "bottles/bottles");
  roots.push_back(flatpak / "com.usebottles.bottles/data/bottles/bottles");

  // Each existing root once, by its real path (~/.steam/steam is usually a link).
  std::vector<fs::path> unique;
  std::set<fs::path> seen;
  for (const fs::path& root : roots) {
    std::error_code ec;
    // canonical fails for a path that does not exist, which drops missing roots. Two names for one
    // folder give the same real path, so the first keeps its place and the second is skipped.
    const fs::path real = fs::canonical(root, ec);
    if (ec || !IsFolder(real) || !seen.insert(real).second) continue;
    unique.push_back(real);
  }
  return unique;
}

std::vector<fs::path> FindSettingsFolders(const std::vector<fs::path>& roots,
                                          const ScanLimits& limits) {
  const auto deadline = std::chrono::steady_clock::now() + limits.timeLimit;
  // The set sorts the result and lists a folder once even when roots overlap, as ~/Games and
  // ~/Games/Heroic do.
  std::set<fs::path> found;
  for (const fs::path& root : roots) {
    if (std::chrono::steady_clock::now() >= deadline) break;
    if (!IsFolder(root)) continue;
    if (HoldsSettings(root)) found.insert(root);
    if (limits.maxDepth < 1) continue;
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    // An error ends the walk of this root only; what it found so far stays, and the next root is
    // still searched.
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (std::chrono::steady_clock::now() >= deadline) break;
      const fs::directory_entry& entry = *it;
      std::error_code typeEc;
      // A link could lead out of the library, or round in a circle: neither listed nor entered.
      if (entry.is_symlink(typeEc) || !entry.is_directory(typeEc)) {
        if (entry.is_symlink(typeEc)) it.disable_recursion_pending();
        continue;
      }
      // depth() is 0 for a root's direct children. With maxDepth 4, root/1/2/3/4 has depth() 3, so
      // it is still checked, but not entered.
      const int depth = it.depth() + 1;
      if (HoldsSettings(entry.path())) found.insert(entry.path());
      if (depth >= limits.maxDepth) it.disable_recursion_pending();
    }
  }
  return {found.begin(), found.end()};
}

}  // namespace vanto::chooser
