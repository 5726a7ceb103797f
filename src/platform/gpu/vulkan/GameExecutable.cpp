/*
 * Works out which .exe in a game folder is the game, and the Wine prefix it runs in, from the
 * lists that Lutris, Heroic and Bottles keep on disk. One group of functions turns YAML or JSON
 * text into LauncherGame records; LutrisGames, HeroicGames and BottlesGames read the files under
 * the given home folders and feed them that text. FindGameExe then takes the first record whose
 * executable lies in the folder, so the order of the records matters, and without a match falls
 * back to looking at the folder itself. Missing or malformed input shows up as empty text, an
 * empty path or no records.
 */
#include "platform/gpu/vulkan/GameExecutable.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <system_error>

namespace vanto::gpu::dxvk {

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty string, because the iterator of a failed stream
// equals the end iterator at once; the parsers then find no games in it.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  // Bytes outside A to Z stay as they are, so UTF-8 names survive and the locale plays no part.
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

bool EndsWithExe(std::string_view name) {
  // The length test keeps substr from starting below zero and refuses a bare ".exe".
  return name.size() > 4 && LowerAscii(name.substr(name.size() - 4)) == ".exe";
}

// --- YAML, as far as these files need it: "key: value" lines, their indentation and quotes.

struct YamlLine {
  // Leading spaces; 0 marks a top-level key, which the readers below take as the start of a new
  // block.
  std::size_t indent = 0;
  std::string key;
  std::string value;  // unquoted; empty for a key that opens a block
};

std::optional<YamlLine> ParseYamlLine(std::string_view line) {
  // YamlLines splits on '\n', so a CRLF file leaves '\r' here; with it, "game:" would not end in
  // ':' and its block would be lost.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  YamlLine parsed;
  while (parsed.indent < line.size() && line[parsed.indent] == ' ') ++parsed.indent;
  line.remove_prefix(parsed.indent);
  if (line.empty() || line[0] == '#') return std::nullopt;
  // The space is part of the separator, so a colon inside a path does not split: "exe: Z:\a.exe"
  // gives the key "exe" and the value "Z:\a.exe".
  const std::size_t colon = line.find(": ");
  const bool blockKey = colon == std::string_view::npos && line.back() == ':';
  if (colon == std::string_view::npos && !blockKey) return std::nullopt;
  parsed.key = std::string(line.substr(0, blockKey ? line.size() - 1 : colon));
  if (blockKey) return parsed;
  std::string_view value = line.substr(colon + 2);
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
  // At least two characters, so that a lone quote is not taken as both the opening and the closing
  // one.
  if (value.size() >= 2 && (value.front() == '\'' || value.front() == '"') &&
      value.back() == value.front()) {
    const char quote = value.front();
    value = value.substr(1, value.size() - 2);
    std::string unquoted;
    // On a pair, i moves to its second character and just that one is appended: 'Bob''s' gives
    // Bob's.
    for (std::size_t i = 0; i < value.size(); ++i) {
      // '' is a quote in single quotes; \x an escape in double quotes (only \\ and \" here).
      if (quote == '\'' && value[i] == '\'' && i + 1 < value.size() && value[i + 1] == '\'') ++i;
      if (quote == '"' && value[i] == '\\' && i + 1 < value.size()) ++i;
      unquoted += value[i];
    }
    parsed.value = std::move(unquoted);
  } else {
    parsed.value = std::string(value);
  }
  return parsed;
}

std::vector<YamlLine> YamlLines(std::string_view text) {
  std::vector<YamlLine> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (auto line = ParseYamlLine(text.substr(0, end))) lines.push_back(std::move(*line));
    // The last line may lack a newline. Without this break, end + 1 would wrap to 0, remove
    // nothing and loop forever.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// --- JSON: Heroic's lists, read with nlohmann/json, never throwing on a file that is not JSON.

using Json = nlohmann::json;

// The document, or a discarded value for text that is not JSON.
Json ParseJson(std::string_view text) { return Json::parse(text, nullptr, false); }

// The member name of object as a string, or empty.
std::string StringOf(const Json& object, const char* name) {
  if (!object.is_object()) return {};
  const auto member = object.find(name);
  return member != object.end() && member->is_string() ? member->get<std::string>() : std::string();
}

std::vector<fs::path> FilesIn(const fs::path& folder, std::string_view suffix) {
  std::vector<fs::path> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > suffix.size() && name.ends_with(suffix)) files.push_back(entry.path());
  }
  // Directory order is unspecified; sorting keeps the order of the records, and so the first match
  // in FindGameExe, the same from run to run.
  std::sort(files.begin(), files.end());
  return files;
}

// equivalent follows symbolic links but needs paths that exist; where it fails, the normalized
// spellings decide, so "/g/a/../b" still equals "/g/b".
bool SameFolder(const fs::path& a, const fs::path& b) {
  std::error_code error;
  if (fs::equivalent(a, b, error)) return true;
  return a.lexically_normal() == b.lexically_normal();
}

}  // namespace

std::vector<LauncherGame> LutrisGameFile(std::string_view yaml) {
  // game:\n  exe: PATH\n  prefix: PATH\n  working_dir: PATH
  std::string block;
  LauncherGame game{"Lutris", {}, {}, {}};
  fs::path workingDir;
  for (const YamlLine& line : YamlLines(yaml)) {
    if (line.indent == 0) {
      block = line.key;
      continue;
    }
    if (block != "game") continue;
    if (line.key == "exe") game.exe = line.value;
    if (line.key == "prefix") game.prefix = line.value;
    if (line.key == "working_dir") workingDir = line.value;
  }
  // Resolved after the loop, since working_dir may come after exe in the file. With working_dir
  // "/g/t", "bin/Game.exe" becomes "/g/t/bin/Game.exe"; a relative exe without a working_dir has
  // no known folder and gives no record.
  if (game.exe.empty()) return {};
  if (game.exe.is_relative()) {
    if (workingDir.empty()) return {};
    game.exe = workingDir / game.exe;
  }
  return {game};
}

std::vector<LauncherGame> HeroicLegendaryInstalled(std::string_view json) {
  // {"AppName": {"install_path": FOLDER, "executable": "Game.exe", ...}, ...}
  std::vector<LauncherGame> games;
  const Json root = ParseJson(json);
  if (!root.is_object()) return games;
  for (const auto& [name, app] : root.items()) {
    const std::string folder = StringOf(app, "install_path");
    const std::string exe = StringOf(app, "executable");
    if (folder.empty() || exe.empty()) continue;
    // The object's key becomes the id, by which HeroicGames later finds the game's settings and
    // fills in the prefix left empty here.
    games.push_back({"Heroic", fs::path(folder) / exe, {}, name});
  }
  return games;
}

std::vector<LauncherGame> HeroicSideloadLibrary(std::string_view json) {
  // {"games": [{"install": {"executable": PATH}, ...}, ...]}
  std::vector<LauncherGame> games;
  const Json root = ParseJson(json);
  if (!root.is_object()) return games;
  const auto list = root.find("games");
  if (list == root.end() || !list->is_array()) return games;
  for (const Json& game : *list) {
    if (!game.is_object()) continue;
    const auto install = game.find("install");
    if (install == game.end()) continue;
    const fs::path exe = StringOf(*install, "executable");
    // No install folder is read here to complete a relative path, so such an entry is passed over.
    if (!exe.empty() && exe.is_absolute()) {
      games.push_back({"Heroic", exe, {}, StringOf(game, "app_name")});
    }
  }
  return games;
}

fs::path GogPrimaryTask(std::string_view json) {
  // {"gameId": ID, "playTasks": [{"isPrimary": true, "type": "FileTask", "path": "bin\\Game.exe",
  //   ...}, ...]}; the path is a Windows one, relative to the game's folder.
  const Json root = ParseJson(json);
  if (!root.is_object()) return {};
  const auto tasks = root.find("playTasks");
  if (tasks == root.end() || !tasks->is_array()) return {};
  for (const Json& task : *tasks) {
    if (!task.is_object()) continue;
    const auto primary = task.find("isPrimary");
    // The first primary task decides: if its path is refused below, the result is empty and later
    // tasks are not tried.
    if (primary == task.end() || !primary->is_boolean() || !primary->get<bool>()) continue;
    std::string path = StringOf(task, "path");
    // On Linux a backslash is an ordinary character in a file name, so "bin\Game.exe" would
    // otherwise be a single component.
    std::replace(path.begin(), path.end(), '\\', '/');
    // Normalizing brings a climb out of the folder to the front: "bin/../../a.exe" becomes
    // "../a.exe" and is refused, while "bin/../a.exe" becomes "a.exe" and passes.
    fs::path relative = fs::path(path).lexically_normal();
    if (path.empty() || relative.is_absolute() || !EndsWithExe(path) ||
        (!relative.empty() && *relative.begin() == "..")) {
      return {};
    }
    return relative;
  }
  return {};
}

std::vector<LauncherGame> HeroicGogInstalled(
    std::string_view json, const std::function<std::string(const fs::path&)>& readInfo) {
  // {"installed": [{"appName": ID, "install_path": FOLDER, "platform": "windows",
  //   "executable": "", ...}, ...]}
  std::vector<LauncherGame> games;
  const Json root = ParseJson(json);
  if (!root.is_object()) return games;
  const auto list = root.find("installed");
  if (list == root.end() || !list->is_array()) return games;
  for (const Json& game : *list) {
    const std::string id = StringOf(game, "appName");
    const fs::path folder = StringOf(game, "install_path");
    // Native Linux and macOS builds run without Wine, and so without DXVK's d3d9.dll.
    if (id.empty() || folder.empty() || !folder.is_absolute() ||
        LowerAscii(StringOf(game, "platform")) != "windows") {
      continue;
    }
    fs::path exe = StringOf(game, "executable");
    // The list's own executable wins; the info file in the game's folder is read just when that is
    // empty. The reader is passed in, so this parser opens no files itself.
    if (exe.empty()) exe = GogPrimaryTask(readInfo(folder / ("goggame-" + id + ".info")));
    if (exe.empty()) continue;
    games.push_back({"Heroic", exe.is_absolute() ? exe : folder / exe, {}, id});
  }
  return games;
}

fs::path HeroicGamePrefix(std::string_view json, const std::string& id) {
  // {"ID": {"winePrefix": FOLDER, ...}}
  const Json root = ParseJson(json);
  if (!root.is_object()) return {};
  const auto game = root.find(id);
  return game == root.end() ? fs::path() : fs::path(StringOf(*game, "winePrefix"));
}

std::vector<LauncherGame> BottlesBottle(std::string_view yaml, const fs::path& bottle) {
  // External_Programs:\n  ID:\n    path: PATH
  std::vector<LauncherGame> games;
  std::string block;
  for (const YamlLine& line : YamlLines(yaml)) {
    if (line.indent == 0) {
      block = line.key;
      continue;
    }
    // With two-space indentation the program IDs stand at 2 and their fields at 4, so the limit
    // takes the fields and not the IDs.
    if (block == "External_Programs" && line.indent >= 4 && line.key == "path" &&
        !line.value.empty() && fs::path(line.value).is_absolute()) {
      games.push_back({"Bottles", fs::path(line.value), bottle, {}});
    }
  }
  return games;
}

std::vector<LauncherGame> LutrisGames(const fs::path& configHome, const fs::path& dataHome) {
  std::vector<LauncherGame> games;
  // The data folder comes first, so its record wins when both folders hold one for the same game
  // folder.
  for (const fs::path& folder : {dataHome / "lutris" / "games", configHome / "lutris" / "games"}) {
    for (const fs::path& file : FilesIn(folder, ".yml")) {
      for (LauncherGame& game : LutrisGameFile(ReadFile(file))) games.push_back(std::move(game));
    }
  }
  return games;
}

std::vector<LauncherGame> HeroicGames(const fs::path& configHome) {
  std::vector<LauncherGame> games;
  const fs::path heroic = configHome / "heroic";
  for (LauncherGame& game :
       HeroicLegendaryInstalled(ReadFile(heroic / "legendaryConfig/legendary/installed.json"))) {
    games.push_back(std::move(game));
  }
  for (LauncherGame& game :
       HeroicGogInstalled(ReadFile(heroic / "gog_store/installed.json"),
                          [](const fs::path& info) { return ReadFile(info); })) {
    games.push_back(std::move(game));
  }
  for (LauncherGame& game :
       HeroicSideloadLibrary(ReadFile(heroic / "sideload_apps/library.json"))) {
    games.push_back(std::move(game));
  }
  // Each game's prefix from its own settings; under Proton the prefix proper is its pfx folder.
  for (LauncherGame& game : games) {
    // The id becomes a file name under GamesConfig, which an empty id or one with a slash cannot
    // be; such a game keeps its empty prefix.
    if (game.id.empty() || game.id.find('/') != std::string::npos) continue;
    fs::path prefix =
        HeroicGamePrefix(ReadFile(heroic / "GamesConfig" / (game.id + ".json")), game.id);
    std::error_code error;
    // A prefix "/p" becomes "/p/pfx" if "/p/pfx/drive_c" is a folder; otherwise it stays as the
    // settings give it.
    if (!prefix.empty() && fs::is_directory(prefix / "pfx" / "drive_c", error)) prefix /= "pfx";
    game.prefix = prefix;
  }
  return games;
}

std::vector<LauncherGame> BottlesGames(const fs::path& dataHome) {
  std::vector<LauncherGame> games;
  std::error_code error;
  const fs::path bottles = dataHome / "bottles" / "bottles";
  std::vector<fs::path> folders;
  // Plain files are collected too, but do no harm: no bottle.yml can be read below them, and empty
  // text gives no games.
  for (const auto& entry : fs::directory_iterator(bottles, error)) folders.push_back(entry.path());
  std::sort(folders.begin(), folders.end());
  for (const fs::path& bottle : folders) {
    for (LauncherGame& game : BottlesBottle(ReadFile(bottle / "bottle.yml"), bottle)) {
      games.push_back(std::move(game));
    }
  }
  return games;
}

// "unins" must start the name, as in "unins000.exe", while the three words match anywhere, as in
// "GameLauncher.exe". FindGameExe applies this to its folder scan and not to launcher records, so
// a record can still name such a file.
bool IsSetAside(std::string_view exeName) {
  const std::string lower = LowerAscii(exeName);
  if (lower == "vantoconfig.exe" || lower.starts_with("unins")) return true;
  for (const char* word : {"setup", "install", "launcher"}) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

GameExe FindGameExe(const fs::path& folder, const std::vector<LauncherGame>& records) {
  GameExe found;
  for (const LauncherGame& record : records) {
    // Whether the recorded file still exists is not tested; its parent folder alone decides the
    // match.
    if (!record.exe.has_filename() || !SameFolder(record.exe.parent_path(), folder)) continue;
    found.name = record.exe.filename().string();
    found.from = GameExe::From::Launcher;
    found.launcher = record.launcher;
    found.prefix = record.prefix;
    return found;
  }
  std::vector<std::string> left;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (!EndsWithExe(name) || IsSetAside(name) || !entry.is_regular_file(error)) continue;
    left.push_back(name);
  }
  // Game.exe beside Setup.exe and unins000.exe leaves one name, which is taken. With two or more
  // left nothing tells them apart, so found keeps its defaults, as it does for an empty or
  // unreadable folder.
  if (left.size() == 1) {
    found.name = left.front();
    found.from = GameExe::From::OnlyExe;
  }
  return found;
}

}  // namespace vanto::gpu::dxvk
