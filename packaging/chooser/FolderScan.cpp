/*
 * Works out where games may be installed and walks those places for folders holding the game's
 * files. DefaultSearchRoots gathers library folders, then the Wine prefixes in and beside them,
 * and turns both into roots with a depth; FindSettingsFolders takes such roots and returns the
 * matching folders. The std::filesystem queries here take an error_code, so a missing or
 * unreadable folder yields no results and does not end the scan. The order of the roots matters,
 * because one entry budget is spent across them from first to last.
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
#include <utility>

#include "platform/file/WineNames.h"

namespace vanto::chooser {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSettingsFile = "VantoConfig.xml";

std::string ReadFile(const fs::path& path) {
  // A file that cannot be opened gives an empty string, so callers may pass paths that need not
  // exist, such as the two places of libraryfolders.vdf.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool IsFolder(const fs::path& path) {
  std::error_code ec;
  // Follows links, so a link to a folder counts as one; an error counts as no folder.
  return fs::is_directory(path, ec);
}

// The settings file, or the Windows program beside it, as the game under Wine finds them.
bool HoldsGameFiles(const fs::path& folder) {
  for (const char* name : {kSettingsFile, "VantoConfig.exe"}) {
    if (const auto found = file::FindEntryAsWine(folder, name)) {
      std::error_code ec;
      // A folder that happens to bear the name does not count, while a link to a regular file
      // does.
      if (fs::is_regular_file(folder / *found, ec)) return true;
    }
  }
  return false;
}

// The Wine prefixes (folders holding drive_c) directly in folder, or folder itself.
void AddPrefixesIn(const fs::path& folder, std::vector<fs::path>& prefixes) {
  // A folder that is itself a prefix ends the look here, as ~/.wine does; ~/Games has no drive_c
  // of its own, so ~/Games/talverin is found as its child.
  if (IsFolder(folder / "drive_c")) {
    prefixes.push_back(folder);
    return;
  }
  // When the folder cannot be opened, ec is set and the loop body never runs.
  std::error_code ec;
  for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    std::error_code typeEc;
    if (!it->is_symlink(typeEc) && IsFolder(it->path() / "drive_c")) prefixes.push_back(it->path());
  }
}

// Lutris keeps its games folder in system.yml as "game_path: FOLDER".
void AddLutrisGamePath(const fs::path& systemYml, std::vector<fs::path>& roots) {
  std::istringstream lines(ReadFile(systemYml));
  // The lazy group leaves closing quotes and trailing blanks outside the path: game_path: "/mnt/my
  // games" gives /mnt/my games. A value with a quote inside it does not match.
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
  // std::sregex_iterator needs iterators of a std::string, and the copy must outlive the loop,
  // since the matches point into it.
  const std::string text(vdf);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kPath);
       it != std::sregex_iterator(); ++it) {
    std::string value;
    const std::string raw = (*it)[1].str();
    for (std::size_t i = 0; i < raw.size(); ++i) {
      // Drops the backslash and keeps what follows it, so G\\a becomes G\a and \"q\" becomes "q".
      if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
      value += raw[i];
    }
    if (!value.empty()) libraries.emplace_back(value);
  }
  return libraries;
}

std::vector<SearchRoot> DefaultSearchRoots(const fs::path& home, const fs::path& dataHome) {
  std::vector<fs::path> libraries;
  std::vector<fs::path> prefixes;
  const fs::path flatpak = home / ".var/app";
  for (const fs::path& steam : {dataHome / "Steam", home / ".steam/steam", home / ".steam/root",
                                flatpak / "com.valvesoftware.Steam/.local/share/Steam",
                                flatpak / "com.valvesoftware.Steam/data/Steam"}) {
    if (!IsFolder(steam)) continue;
    // Steam's own steamapps comes first, so its games are found even when no libraryfolders.vdf
    // can be read. A library named again there is dropped as a duplicate at the end.
    std::vector<fs::path> steamapps{steam / "steamapps"};
    for (const fs::path& vdf :
         {steam / "steamapps/libraryfolders.vdf", steam / "config/libraryfolders.vdf"}) {
      for (const fs::path& library : SteamLibraries(ReadFile(vdf))) {
        steamapps.push_back(library / "steamapps");
      }
    }
    for (const fs::path& apps : steamapps) {
      libraries.push_back(apps / "common");
      // Proton's prefixes: compatdata/APPID/pfx.
      std::error_code ec;
      for (fs::directory_iterator
               it(apps / "compatdata", fs::directory_options::skip_permission_denied, ec),
           end;
           !ec && it != end; it.increment(ec)) {
        if (IsFolder(it->path() / "pfx/drive_c")) prefixes.push_back(it->path() / "pfx");
      }
    }
  }
  // ~/Games is also where Lutris installs by default, each game with its prefix; Heroic uses
  // ~/Games/Heroic, its prefixes in ~/Games/Heroic/Prefixes/default/GAME.
  libraries.push_back(home / "Games");
  libraries.push_back(home / "Games/Heroic");
  AddLutrisGamePath(home / ".config/lutris/system.yml", libraries);
  AddLutrisGamePath(flatpak / "net.lutris.Lutris/config/lutris/system.yml", libraries);
  libraries.push_back(dataHome / "bottles/bottles");
  libraries.push_back(flatpak / "com.usebottles.bottles/data/bottles/bottles");
  const std::size_t searched = libraries.size();
  // A library can hold prefixes directly, one for each game, so each one is looked through as
  // well.
  for (std::size_t i = 0; i < searched; ++i) AddPrefixesIn(libraries[i], prefixes);
  for (const fs::path& heroic :
       {home / "Games/Heroic/Prefixes/default", home / "Games/Heroic/Prefixes",
        flatpak / "com.heroicgameslauncher.hgl/config/heroic/Prefixes/default"}) {
    // AddPrefixesIn goes down a single level, hence both Prefixes/default and Prefixes itself are
    // named.
    AddPrefixesIn(heroic, prefixes);
  }
  AddPrefixesIn(home / ".wine", prefixes);

  std::vector<SearchRoot> roots;
  roots.reserve(libraries.size() + 4 * prefixes.size());
  for (const fs::path& library : libraries) roots.push_back({library, 4});
  for (const fs::path& prefix : prefixes) {
    for (const char* programs : {"Program Files", "Program Files (x86)", "Games", "GOG Games"}) {
      roots.push_back({prefix / "drive_c" / programs, kInstallerDepth});
    }
  }
  // Each existing root once, by its real path (~/.steam/steam is usually a link), the deepest
  // search of it kept.
  std::vector<SearchRoot> unique;
  for (const SearchRoot& root : roots) {
    std::error_code ec;
    const fs::path real = fs::canonical(root.folder, ec);
    // canonical() fails for a path that does not exist, which is how absent libraries and program
    // folders drop out.
    if (ec || !IsFolder(real)) continue;
    const auto same = std::find_if(unique.begin(), unique.end(),
                                   [&](const SearchRoot& u) { return u.folder == real; });
    if (same == unique.end()) {
      unique.push_back({real, root.depth});
    } else {
      // A folder met with depth 2 and again with depth 4 keeps 4, whichever came first.
      same->depth = std::max(same->depth, root.depth);
    }
  }
  return unique;
}

std::vector<fs::path> FindSettingsFolders(const std::vector<SearchRoot>& roots,
                                          std::size_t maxEntries) {
  // The set sorts the result and merges a folder reached from two overlapping roots.
  std::set<fs::path> found;
  // Counted over the roots together: what one root uses up is gone for those after it.
  std::size_t read = 0;
  for (const SearchRoot& root : roots) {
    if (!IsFolder(root.folder)) continue;
    // Depth first, each folder's entries read once; the budget ends the whole scan.
    std::vector<std::pair<fs::path, int>> pending{{root.folder, 0}};
    while (!pending.empty() && read < maxEntries) {
      auto [folder, depth] = std::move(pending.back());
      pending.pop_back();
      // Tested before the depth check, so a folder at the limit still counts though its subfolders
      // are not read: with depth 4, lib/1/2/3/4 is tested and lib/1/2/3/4/5 is not.
      if (HoldsGameFiles(folder)) found.insert(folder);
      if (depth >= root.depth) continue;
      std::error_code ec;
      for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec),
           end;
           !ec && it != end && read < maxEntries; it.increment(ec)) {
        // Files count as well as folders, since each entry costs a read.
        ++read;
        std::error_code typeEc;
        // A link could lead out of the library, or round in a circle: neither listed nor
        // entered.
        if (it->is_symlink(typeEc) || !it->is_directory(typeEc)) continue;
        pending.emplace_back(it->path(), depth + 1);
      }
    }
  }
  return {found.begin(), found.end()};
}

}  // namespace vanto::chooser
