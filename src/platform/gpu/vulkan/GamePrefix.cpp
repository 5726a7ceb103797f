/*
 * Decides which d3d9.dll a game loads under Wine and turns the answer into the rules for the
 * adapter list and the tooltip's lines. ChooseDxvk drives the work: FindPrefix gives the prefix,
 * FindD3d9 searches the game folder and that prefix and classifies the DLL by its bytes, and the
 * version read from them selects the rules. DxvkNotes then words the finished choice without
 * touching the disk. Nothing is kept between calls, and a file that cannot be opened counts as
 * empty text, so a failed search shows up as an empty path or a Kind.
 */
#include "platform/gpu/vulkan/GamePrefix.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "platform/file/WineNames.h"

namespace vanto::gpu::dxvk {

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path, std::size_t limit = 64u << 20) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes;
  if (!in) return bytes;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (bytes.size() > limit) bytes.resize(limit);
  return bytes;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), Lower);
  return lower;
}

std::string Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // '\r' is dropped at the back only: callers split at '\n', so a CRLF line still ends in one.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return std::string(text);
}

// The quoted strings of a Valve KeyValues text, in order ("key" "value" ...).
std::vector<std::string> QuotedStrings(std::string_view text) {
  std::vector<std::string> strings;
  // Keys, values and section names come out in one flat list, since braces and spaces lie outside
  // the quotes. An unclosed last string is kept up to the end of the text.
  for (std::size_t at = 0; (at = text.find('"', at)) != std::string_view::npos;) {
    std::string value;
    for (++at; at < text.size() && text[at] != '"'; ++at) {
      // A backslash makes the next character literal, so an escaped quote does not end the string.
      if (text[at] == '\\' && at + 1 < text.size()) ++at;
      value += text[at];
    }
    strings.push_back(std::move(value));
    // Steps over the closing quote, which would otherwise open the next string.
    ++at;
  }
  return strings;
}

bool IsDir(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

// The override of d3d9 in WINEDLLOVERRIDES: "n" (native first), "b", "" (disabled), or none.
std::optional<std::string> EnvironmentOverride(const std::string& overrides) {
  // The first entry that names d3d9 wins. With "d3d9,dxgi=n;d3d9=b" the first entry splits into
  // the names "d3d9,dxgi" and the mode "n", and the result is "n".
  std::size_t at = 0;
  while (at <= overrides.size()) {
    std::size_t end = overrides.find(';', at);
    if (end == std::string::npos) end = overrides.size();
    const std::string entry = overrides.substr(at, end - at);
    at = end + 1;
    const std::size_t eq = entry.find('=');
    // Without '=' the whole entry is names and the mode is empty, which reads as disabled.
    const std::string names = entry.substr(0, eq);
    const std::string modes = eq == std::string::npos ? std::string() : Trim(entry.substr(eq + 1));
    std::size_t n = 0;
    while (n <= names.size()) {
      std::size_t comma = names.find(',', n);
      if (comma == std::string::npos) comma = names.size();
      std::string name = LowerAscii(Trim(names.substr(n, comma - n)));
      n = comma + 1;
      if (name.size() > 4 && name.ends_with(".dll")) name.resize(name.size() - 4);
      if (name == "d3d9") return LowerAscii(modes);
    }
  }
  // None differs from an empty string: only none lets NativeD3d9First go on to user.reg.
  return std::nullopt;
}

}  // namespace

// The folder must come without a trailing slash, or its parent_path is the folder itself and the
// "common" test fails.
std::optional<std::string> SteamAppOf(const fs::path& folder) {
  const fs::path common = folder.parent_path();
  if (common.filename() != "common") return std::nullopt;
  const fs::path steamapps = common.parent_path();
  const std::string installdir = folder.filename().string();
  std::error_code error;
  std::vector<fs::path> manifests;
  for (const auto& entry : fs::directory_iterator(steamapps, error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("appmanifest_") && name.ends_with(".acf"))
      manifests.push_back(entry.path());
  }
  // Directory order is unspecified; sorting keeps the answer stable when two manifests name the
  // same folder.
  std::sort(manifests.begin(), manifests.end());
  for (const fs::path& manifest : manifests) {
    const auto strings = QuotedStrings(ReadFile(manifest));
    std::string appid;
    bool named = false;
    // Moves by one string, not by pairs: a section name has no value of its own and would shift
    // every pair after it.
    for (std::size_t i = 0; i + 1 < strings.size(); ++i) {
      const std::string key = LowerAscii(strings[i]);
      if (key == "appid" && appid.empty()) appid = strings[i + 1];
      if (key == "installdir" && strings[i + 1] == installdir) named = true;
    }
    if (named && !appid.empty()) return appid;
  }
  return std::nullopt;
}

FoundPrefix FindPrefix(const Environment& env, const fs::path& gameFolder,
                       const fs::path& launcherPrefix, const std::string& launcher) {
  // WINEPREFIX is taken without a check that it exists, while the two later sources must be
  // directories. Set but empty counts as unset.
  if (auto prefix = env("WINEPREFIX"); prefix && !prefix->empty()) return {*prefix, "WINEPREFIX"};
  if (auto app = SteamAppOf(gameFolder)) {
    // Two levels above /lib/steamapps/common/Game is /lib/steamapps, so app 10 gives
    // /lib/steamapps/compatdata/10/pfx. Where that is no directory, the launcher's prefix is
    // tried.
    const fs::path pfx = gameFolder.parent_path().parent_path() / "compatdata" / *app / "pfx";
    if (IsDir(pfx)) return {pfx, "Steam"};
  }
  if (!launcherPrefix.empty() && IsDir(launcherPrefix)) return {launcherPrefix, launcher};
  return {};
}

bool NativeD3d9First(const Environment& env, std::string_view userReg) {
  if (auto overrides = env("WINEDLLOVERRIDES")) {
    // Only the first mode counts: "n,b" is true, "b,n" and the empty mode are false. Once the
    // variable names d3d9, user.reg has no say.
    if (auto modes = EnvironmentOverride(*overrides)) return modes->starts_with("n");
  }
  // user.reg: the DllOverrides key's values, "d3d9" or "*d3d9".
  bool inOverrides = false;
  std::size_t at = 0;
  while (at < userReg.size()) {
    std::size_t end = userReg.find('\n', at);
    if (end == std::string_view::npos) end = userReg.size();
    const std::string line = Trim(userReg.substr(at, end - at));
    at = end + 1;
    if (line.starts_with("[")) {
      // The file itself doubles the backslashes in key names, hence four in the literal. Wine
      // writes a timestamp after the bracket, so only the start is compared; any other header ends
      // the section.
      inOverrides = LowerAscii(line).starts_with("[software\\\\wine\\\\dlloverrides]");
      continue;
    }
    if (!inOverrides) continue;
    const std::string lower = LowerAscii(line);
    // The first matching line decides. For "d3d9"="native,builtin" the text after the key starts
    // with "native", which gives true; "builtin" gives false.
    for (const char* key : {"\"d3d9\"=\"", "\"*d3d9\"=\""}) {
      if (lower.starts_with(key))
        return lower.substr(std::string_view(key).size()).starts_with("n");
    }
  }
  return false;
}

PrefixD3d9 FindD3d9(const Environment& env, const fs::path& gameFolder, const fs::path& prefix) {
  PrefixD3d9 found;
  const std::string userReg = prefix.empty() ? std::string() : ReadFile(prefix / "user.reg");
  // The environment alone can ask for the native DLL, so this search works without a prefix too.
  if (NativeD3d9First(env, userReg)) {
    if (auto local = file::FindEntryAsWine(gameFolder, "d3d9.dll")) found.dll = gameFolder / *local;
  }
  // Also reached when a native DLL is wanted but the game folder holds none.
  if (found.dll.empty() && !prefix.empty()) {
    const auto windows = file::ResolveAsWine(prefix / "drive_c" / "windows");
    if (windows) {
      // A 64-bit prefix keeps its 32-bit DLLs in syswow64.
      const auto wow = file::FindEntryAsWine(*windows, "syswow64");
      const fs::path system = *windows / (wow ? *wow : std::string("system32"));
      if (auto dll = file::FindEntryAsWine(system, "d3d9.dll")) found.dll = system / *dll;
    }
  }
  if (found.dll.empty()) return found;
  const std::string bytes = ReadFile(found.dll);
  // Wine's own DLL is ruled out before a version is looked for, so version stays empty for every
  // kind but Dxvk.
  if (IsWineBuiltin(bytes)) {
    found.kind = PrefixD3d9::Kind::WineBuiltin;
  } else if ((found.version = EmbeddedVersion(bytes))) {
    found.kind = PrefixD3d9::Kind::Dxvk;
  } else {
    found.kind = PrefixD3d9::Kind::Unreadable;
  }
  return found;
}

DxvkChoice ChooseDxvk(const Environment& env, const fs::path& gameFolder,
                      const fs::path& launcherPrefix, const std::string& launcher) {
  DxvkChoice choice;
  choice.prefix = FindPrefix(env, gameFolder, launcherPrefix, launcher);
  choice.d3d9 = FindD3d9(env, gameFolder, choice.prefix.path);
  const auto wined3d = env("PROTON_USE_WINED3D");
  // Unset, empty and "0" all mean off. The flag leaves the rules as they are and only adds a line
  // in DxvkNotes.
  choice.wined3dForced = wined3d && !wined3d->empty() && *wined3d != "0";
  choice.rules = RulesFor(choice.d3d9.version);
  return choice;
}

std::vector<std::string> DxvkNotes(const DxvkChoice& choice) {
  std::vector<std::string> notes;
  std::string test = "緩い互換性テスト（Vulkan 1.3 とグラフィックスキュー）";
  if (choice.rules.rules.compatibility == Compatibility::Dxvk30) test = "v3.0 の互換性テスト";
  if (choice.rules.rules.compatibility == Compatibility::Dxvk27) {
    test =
        "v2.7 の互換性テストのうち分かっている部分（Vulkan 1.3、グラフィックスキュー、"
        "ディスクリプタインデックス、VK_KHR_load_store_op_none）";
  }
  // One line comes from this branch or its else, so the result holds one line, or two with the
  // wined3d line below.
  if (choice.rules.found && !choice.rules.guessed) {
    const Version& v = *choice.rules.found;
    notes.push_back("プレフィックスの DXVK v" + std::to_string(v.major) + "." +
                    std::to_string(v.minor) + "." + std::to_string(v.patch) + "（" +
                    choice.d3d9.dll.string() + "）: " + choice.rules.rules.tag + " の規則と" +
                    test + "で一覧を作っています");
  } else {
    std::string why;
    if (choice.prefix.path.empty()) {
      why = "ゲームの Wine プレフィックスが見つからないため";
    } else if (choice.d3d9.kind == PrefixD3d9::Kind::None) {
      why = "プレフィックスに d3d9.dll が見つからないため";
    } else if (choice.d3d9.kind == PrefixD3d9::Kind::Unreadable) {
      why = "プレフィックスの d3d9.dll（" + choice.d3d9.dll.string() +
            "）から DXVK の版が読めないため";
    } else if (choice.d3d9.kind == PrefixD3d9::Kind::WineBuiltin) {
      why = "プレフィックスの d3d9.dll は Wine 自身のもの（wined3d）のため";
    } else {
      // Only Kind::Dxvk is left here: a prefix and a version were found, yet the rules are not
      // taken from that version.
      why = "DXVK の版が検証済みのどの版より古いため";
    }
    notes.push_back(why + "、検証済みの最新 " + choice.rules.rules.tag + " の規則と" + test +
                    "で一覧を作っています");
  }
  if (choice.d3d9.kind == PrefixD3d9::Kind::WineBuiltin || choice.wined3dForced) {
    notes.push_back(
        "この一覧は DXVK に従っています。ゲームが wined3d で動くときの一覧は、プレフィックスで "
        "VantoConfig.exe を実行すると得られます");
  }
  return notes;
}

}  // namespace vanto::gpu::dxvk
