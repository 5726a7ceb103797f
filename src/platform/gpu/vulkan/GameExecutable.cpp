#include "platform/gpu/vulkan/GameExecutable.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <system_error>

namespace vanto::gpu::dxvk {

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

bool EndsWithExe(std::string_view name) {
  return name.size() > 4 && LowerAscii(name.substr(name.size() - 4)) == ".exe";
}

// --- YAML, as far as these files need it: "key: value" lines, their indentation and quotes.

struct YamlLine {
  std::size_t indent = 0;
  std::string key;
  std::string value;  // unquoted; empty for a key that opens a block
};

std::optional<YamlLine> ParseYamlLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  YamlLine parsed;
  while (parsed.indent < line.size() && line[parsed.indent] == ' ') ++parsed.indent;
  line.remove_prefix(parsed.indent);
  if (line.empty() || line[0] == '#') return std::nullopt;
  const std::size_t colon = line.find(": ");
  const bool blockKey = colon == std::string_view::npos && line.back() == ':';
  if (colon == std::string_view::npos && !blockKey) return std::nullopt;
  parsed.key = std::string(line.substr(0, blockKey ? line.size() - 1 : colon));
  if (blockKey) return parsed;
  std::string_view value = line.substr(colon + 2);
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
  if (value.size() >= 2 && (value.front() == '\'' || value.front() == '"') &&
      value.back() == value.front()) {
    const char quote = value.front();
    value = value.substr(1, value.size() - 2);
    std::string unquoted;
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
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// --- JSON, enough for Heroic's lists: objects, arrays, strings; other values are skipped.

struct JsonMember;

struct Json {
  enum class Kind { Object, Array, String, Other } kind = Kind::Other;
  std::string text;
  std::vector<JsonMember> members;  // objects
  std::vector<Json> items;          // arrays

  const Json* Member(std::string_view name) const;
  std::string String(std::string_view name) const;
};

// A member of an object (a type of its own: a pair would need Json complete where it is named).
struct JsonMember {
  std::string key;
  Json value;
};

const Json* Json::Member(std::string_view name) const {
  for (const JsonMember& member : members) {
    if (member.key == name) return &member.value;
  }
  return nullptr;
}

std::string Json::String(std::string_view name) const {
  const Json* member = Member(name);
  return member != nullptr && member->kind == Kind::String ? member->text : std::string();
}

class JsonParser {
 public:
  explicit JsonParser(std::string_view text) : m_text(text) {}

  std::optional<Json> Parse() {
    auto value = Value(0);
    Blanks();
    if (!value || m_at != m_text.size()) return std::nullopt;
    return value;
  }

 private:
  static constexpr int kMaxDepth = 64;

  void Blanks() {
    while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\t' ||
                                    m_text[m_at] == '\n' || m_text[m_at] == '\r')) {
      ++m_at;
    }
  }

  bool Take(char c) {
    Blanks();
    if (m_at < m_text.size() && m_text[m_at] == c) {
      ++m_at;
      return true;
    }
    return false;
  }

  static void PutUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  std::optional<std::uint32_t> Hex4() {
    if (m_text.size() - m_at < 4) return std::nullopt;
    std::uint32_t code = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = m_text[m_at++];
      code <<= 4;
      if (c >= '0' && c <= '9')
        code |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        code |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        code |= static_cast<std::uint32_t>(c - 'A' + 10);
      else
        return std::nullopt;
    }
    return code;
  }

  std::optional<std::string> StringBody() {
    std::string out;
    while (m_at < m_text.size()) {
      const char c = m_text[m_at++];
      if (c == '"') return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (m_at >= m_text.size()) return std::nullopt;
      const char e = m_text[m_at++];
      switch (e) {
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'u': {
          auto code = Hex4();
          if (!code) return std::nullopt;
          if (*code >= 0xD800 && *code < 0xDC00 && m_text.substr(m_at, 2) == "\\u") {
            m_at += 2;
            auto low = Hex4();
            if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
            *code = 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00);
          }
          PutUtf8(out, *code);
          break;
        }
        default:
          out += e;
          break;  // \" \\ \/
      }
    }
    return std::nullopt;
  }

  std::optional<Json> Value(int depth) {
    if (depth > kMaxDepth) return std::nullopt;
    Blanks();
    if (m_at >= m_text.size()) return std::nullopt;
    Json value;
    const char c = m_text[m_at];
    if (c == '"') {
      ++m_at;
      auto text = StringBody();
      if (!text) return std::nullopt;
      value.kind = Json::Kind::String;
      value.text = std::move(*text);
    } else if (c == '{') {
      ++m_at;
      value.kind = Json::Kind::Object;
      if (Take('}')) return value;
      do {
        if (!Take('"')) return std::nullopt;
        auto key = StringBody();
        if (!key || !Take(':')) return std::nullopt;
        auto member = Value(depth + 1);
        if (!member) return std::nullopt;
        value.members.push_back({std::move(*key), std::move(*member)});
      } while (Take(','));
      if (!Take('}')) return std::nullopt;
    } else if (c == '[') {
      ++m_at;
      value.kind = Json::Kind::Array;
      if (Take(']')) return value;
      do {
        auto item = Value(depth + 1);
        if (!item) return std::nullopt;
        value.items.push_back(std::move(*item));
      } while (Take(','));
      if (!Take(']')) return std::nullopt;
    } else {
      // Numbers, true, false, null: up to the next separator.
      const std::size_t start = m_at;
      while (m_at < m_text.size() &&
             std::string_view(",}] \t\r\n").find(m_text[m_at]) == std::string_view::npos) {
        ++m_at;
      }
      if (m_at == start) return std::nullopt;
    }
    return value;
  }

  std::string_view m_text;
  std::size_t m_at = 0;
};

std::vector<fs::path> FilesIn(const fs::path& folder, std::string_view suffix) {
  std::vector<fs::path> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > suffix.size() && name.ends_with(suffix)) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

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
  const auto root = JsonParser(json).Parse();
  if (!root || root->kind != Json::Kind::Object) return games;
  for (const auto& [name, app] : root->members) {  // JsonMember: key, value
    const std::string folder = app.String("install_path");
    const std::string exe = app.String("executable");
    if (folder.empty() || exe.empty()) continue;
    games.push_back({"Heroic", fs::path(folder) / exe, {}, name});
  }
  return games;
}

std::vector<LauncherGame> HeroicSideloadLibrary(std::string_view json) {
  // {"games": [{"install": {"executable": PATH}, ...}, ...]}
  std::vector<LauncherGame> games;
  const auto root = JsonParser(json).Parse();
  if (!root || root->kind != Json::Kind::Object) return games;
  const Json* list = root->Member("games");
  if (list == nullptr || list->kind != Json::Kind::Array) return games;
  for (const Json& game : list->items) {
    const Json* install = game.Member("install");
    if (install == nullptr) continue;
    const fs::path exe = install->String("executable");
    if (!exe.empty() && exe.is_absolute()) {
      games.push_back({"Heroic", exe, {}, game.String("app_name")});
    }
  }
  return games;
}

fs::path HeroicGamePrefix(std::string_view json, const std::string& id) {
  // {"ID": {"winePrefix": FOLDER, ...}}
  const auto root = JsonParser(json).Parse();
  if (!root || root->kind != Json::Kind::Object) return {};
  const Json* game = root->Member(id);
  return game == nullptr ? fs::path() : fs::path(game->String("winePrefix"));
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
    if (block == "External_Programs" && line.indent >= 4 && line.key == "path" &&
        !line.value.empty() && fs::path(line.value).is_absolute()) {
      games.push_back({"Bottles", fs::path(line.value), bottle, {}});
    }
  }
  return games;
}

std::vector<LauncherGame> LutrisGames(const fs::path& configHome, const fs::path& dataHome) {
  std::vector<LauncherGame> games;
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
       HeroicSideloadLibrary(ReadFile(heroic / "sideload_apps/library.json"))) {
    games.push_back(std::move(game));
  }
  // Each game's prefix from its own settings; under Proton the prefix proper is its pfx folder.
  for (LauncherGame& game : games) {
    if (game.id.empty() || game.id.find('/') != std::string::npos) continue;
    fs::path prefix =
        HeroicGamePrefix(ReadFile(heroic / "GamesConfig" / (game.id + ".json")), game.id);
    std::error_code error;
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
  for (const auto& entry : fs::directory_iterator(bottles, error)) folders.push_back(entry.path());
  std::sort(folders.begin(), folders.end());
  for (const fs::path& bottle : folders) {
    for (LauncherGame& game : BottlesBottle(ReadFile(bottle / "bottle.yml"), bottle)) {
      games.push_back(std::move(game));
    }
  }
  return games;
}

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
  if (left.size() == 1) {
    found.name = left.front();
    found.from = GameExe::From::OnlyExe;
  }
  return found;
}

}  // namespace vanto::gpu::dxvk
