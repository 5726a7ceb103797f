/*
 * Works out which DXVK options apply to the game. LoadUserConfig finds the configuration file by
 * Wine's path rules, parses it and then the DXVK_CONFIG variable into one Config, and records what
 * it could not follow, which ConfigNotes turns into messages. OptionsFrom then turns the stored
 * strings into typed options, with the version's rules deciding which settings count. A malformed
 * value falls back to its default instead of raising an error.
 */
#include "platform/gpu/vulkan/DxvkConfig.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/file/WineNames.h"

namespace vanto::gpu::dxvk {

namespace {

// '\r' counts as blank because the file is read in binary and split at '\n'; otherwise an unquoted
// value in a CRLF file would end in '\r'.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// '#' is not a key character, so a line such as "# a = b" stops at once with no '=' in place and
// sets nothing.
bool IsKeyCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' ||
         c == '_';
}

std::size_t SkipBlanks(std::string_view line, std::size_t n) {
  while (n < line.size() && IsBlank(line[n])) ++n;
  return n;
}

// ASCII only and independent of the locale; bytes of UTF-8 sequences pass unchanged.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Lower(x) == Lower(y); });
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (Lower(c) >= 'a' && Lower(c) <= 'f'); }

// A boolean option: "True" or "False" in any case; anything else keeps the default.
bool BoolOption(const Config& config, std::string_view key, bool fallback) {
  const auto value = config.Get(key);
  if (!value) return fallback;
  if (EqualsNoCase(*value, "true")) return true;
  if (EqualsNoCase(*value, "false")) return false;
  return fallback;
}

enum class Tristate { Auto, False, True };

// Like BoolOption, but "auto" is a value of its own, so a user can write it to override a fallback
// of True.
Tristate TristateOption(const Config& config, std::string_view key, Tristate fallback) {
  const auto value = config.Get(key);
  if (!value) return fallback;
  if (EqualsNoCase(*value, "true")) return Tristate::True;
  if (EqualsNoCase(*value, "false")) return Tristate::False;
  if (EqualsNoCase(*value, "auto")) return Tristate::Auto;
  return fallback;
}

// A PCI id: exactly four hex digits, else none (-1).
std::int32_t PciIdOption(const Config& config, std::string_view key) {
  const auto value = config.Get(key);
  // The check leaves strtol nothing to reject: "10de" gives 4318, while "0x10" fails on the 'x'.
  // Results stay within 0 to 65535 and cannot be mistaken for -1.
  if (!value || value->size() != 4 || !std::all_of(value->begin(), value->end(), IsHexDigit)) {
    return -1;
  }
  return static_cast<std::int32_t>(std::strtol(value->c_str(), nullptr, 16));
}

// found tells an empty file from one that could not be opened, as both return an empty string.
std::string ReadWholeFile(const std::filesystem::path& path, bool& found) {
  std::ifstream stream(path, std::ios::binary);
  found = static_cast<bool>(stream);
  if (!found) return {};
  return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

}  // namespace

Environment ProcessEnvironment() {
  return [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    // Copied at once, since a later change to the environment may invalidate getenv's pointer. A
    // variable set to nothing gives an empty string, not nullopt.
    return std::string(value);
  };
}

void Config::ParseText(std::string_view text, char lineSeparator,
                       const std::function<bool(std::string_view)>& activeSection) {
  // Lines before the first section header apply to every program. The flag lives for one call, so
  // a section left open at the end of the file does not reach into the DXVK_CONFIG text.
  bool active = true;
  while (!text.empty()) {
    const std::size_t end = text.find(lineSeparator);
    ParseLine(text.substr(0, end), active, activeSection);
    // The last line needs no separator: it has been parsed by now, and npos + 1 would wrap to 0
    // and repeat it forever.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

void Config::ParseLine(std::string_view line, bool& active,
                       const std::function<bool(std::string_view)>& activeSection) {
  std::size_t n = SkipBlanks(line, 0);
  if (n < line.size() && line[n] == '[') {
    // The section name runs to the last ']' of the line (none: to the line's last character).
    ++n;
    std::size_t e = line.size() - 1;
    while (e > n && line[e] != ']') --e;
    // For "[game.exe]" n is 1 and e is 9, which gives the 8 characters between the brackets. The
    // test on e keeps the length from wrapping for a lone "[", where e is 0.
    active = activeSection(line.substr(n, e > n ? e - n : 0));
    return;
  }
  const std::size_t keyStart = n;
  while (n < line.size() && IsKeyCharacter(line[n])) ++n;
  const std::string_view key = line.substr(keyStart, n - keyStart);
  n = SkipBlanks(line, n);
  if (n >= line.size() || line[n] != '=') return;  // comments and other text: no option
  n = SkipBlanks(line, n + 1);
  // Quotes group blanks into the value and are not part of it; a blank outside them ends it.
  std::string value;
  // For key = "My GPU" x the value is My GPU and the x is dropped. Quotes may also open in
  // mid-value: a"b c"d gives ab cd.
  bool quoted = false;
  for (; n < line.size(); ++n) {
    if (!quoted && IsBlank(line[n])) break;
    if (line[n] == '"') {
      quoted = !quoted;
    } else {
      value += line[n];
    }
  }
  // Lines of an inactive section are parsed but not stored. The last assignment of a key wins,
  // within one text and across successive ParseText calls on the same Config.
  if (active) m_values.insert_or_assign(std::string(key), std::move(value));
}

std::optional<std::string> Config::Get(std::string_view key) const {
  const auto found = m_values.find(key);
  if (found == m_values.end()) return std::nullopt;
  return found->second;
}

// A non-empty DXVK_CONFIG_FILE replaces the working folder's dxvk.conf: if the named file cannot
// be found, the lookup stays empty and does not fall back to it.
ConfigFileLookup FindConfigFile(const Environment& env, const GameProcess& game) {
  ConfigFileLookup lookup;
  std::string named = env("DXVK_CONFIG_FILE").value_or(std::string());
  if (named.empty()) {
    const auto entry = file::FindEntryAsWine(game.workingFolder, "dxvk.conf");
    if (entry) lookup.path = game.workingFolder / *entry;
    return lookup;
  }
  // Wine takes '\' and '/' alike as separators.
  std::replace(named.begin(), named.end(), '\\', '/');
  const bool windowsDrive =
      named.size() >= 2 && named[1] == ':' &&
      ((named[0] >= 'A' && named[0] <= 'Z') || (named[0] >= 'a' && named[0] <= 'z'));
  std::filesystem::path wanted;
  if (!windowsDrive) {
    // A relative name is taken from the game's working folder, as the game opens it.
    const std::filesystem::path path(named);
    wanted = path.is_absolute() ? path : game.workingFolder / path;
  } else {
    // relative_path drops the leading slash, without which operator/ would discard the folder on
    // its left. "Z:/home/a.conf" becomes "home/a.conf" here and "/home/a.conf" below.
    const std::filesystem::path rest = std::filesystem::path(named.substr(2)).relative_path();
    const char drive = Lower(named[0]);
    if (drive == 'z') {
      wanted = std::filesystem::path("/") / rest;
    } else if (game.prefix.empty()) {
      // Without a prefix only Z: is known.
      lookup.unknownDrive = drive;
      return lookup;
    } else {
      // The prefix holds one entry per drive in dosdevices, named like "c:". A drive without an
      // entry yields no file and, unlike a missing prefix, no unknownDrive.
      const std::filesystem::path devices = game.prefix / "dosdevices";
      const auto link = file::FindEntryAsWine(devices, std::string{drive, ':'});
      if (!link) return lookup;
      wanted = devices / *link / rest;
    }
  }
  auto resolved = file::ResolveAsWine(wanted);
  std::error_code error;
  // The overload with an error code does not throw; a directory or an unreadable entry simply
  // leaves the path empty.
  if (resolved && std::filesystem::is_regular_file(*resolved, error)) lookup.path = resolved;
  return lookup;
}

UserConfig LoadUserConfig(const Environment& env, const GameProcess& game) {
  return LoadUserConfig(env, game, RulesFor(std::nullopt).rules);
}

UserConfig LoadUserConfig(const Environment& env, const GameProcess& game,
                          const VersionRules& rules) {
  UserConfig loaded;
  // Shared by both sources. The name is recorded once, before the check for a known executable, so
  // that ConfigNotes sees the section whether or not it applies. The match with the game's name is
  // byte for byte.
  const auto activeSection = [&game, &loaded](std::string_view section) {
    if (std::find(loaded.sections.begin(), loaded.sections.end(), section) ==
        loaded.sections.end()) {
      loaded.sections.emplace_back(section);
    }
    if (!game.exe) {
      loaded.sectionsUnknown = true;
      return false;
    }
    const bool active = section == *game.exe;
    if (active) loaded.gameSectionApplied = true;
    return active;
  };
  const ConfigFileLookup lookup = FindConfigFile(env, game);
  loaded.unknownDrive = lookup.unknownDrive;
  if (lookup.path) {
    bool found = false;
    const std::string text = ReadWholeFile(*lookup.path, found);
    // file is set only when the file could be opened, not merely found.
    if (found) {
      loaded.file = *lookup.path;
      loaded.config.ParseText(text, '\n', activeSection);
    }
  }
  // Parsed after the file, so the variable wins: d3d9.hideAmdGpu = True in the file and
  // d3d9.hideAmdGpu=False here leave False.
  if (auto lines = env("DXVK_CONFIG"); lines && rules.readsConfigVariable) {
    loaded.config.ParseText(*lines, ';', activeSection);
  }
  return loaded;
}

std::vector<std::string> ConfigNotes(const UserConfig& loaded) {
  std::vector<std::string> notes;
  if (loaded.unknownDrive != 0) {
    // FindConfigFile stores the letter in lower case, which this arithmetic relies on: 'd' becomes
    // 'D'. Zero means that no drive was unknown.
    const char drive = static_cast<char>(loaded.unknownDrive - 'a' + 'A');
    notes.push_back(std::string("DXVK_CONFIG_FILE の ") + drive +
                    ": ドライブは Wine プレフィックスが分からないため、その設定ファイルは"
                    "読んでいません");
  }
  if (loaded.sectionsUnknown) {
    notes.push_back(
        "ゲームの実行ファイルが分からないため、DXVK 設定の [名前.exe] セクションは"
        "適用していません");
  }
  // The Windows program run in the prefix is a process of its own name: DXVK gives it the
  // [VantoConfig.exe] section, not the game's.
  const bool ownSection = std::any_of(
      loaded.sections.begin(), loaded.sections.end(),
      [](const std::string& section) { return EqualsNoCase(section, "VantoConfig.exe"); });
  if (ownSection || loaded.gameSectionApplied) {
    notes.push_back(
        "DXVK 設定に実行ファイル別のセクションがあるため、プレフィックスで VantoConfig.exe "
        "を実行したときの一覧はゲームのものと異なることがあります");
  }
  return notes;
}

Options OptionsFrom(const Config& config, const Environment& env) {
  return OptionsFrom(config, env, RulesFor(std::nullopt).rules);
}

Options OptionsFrom(const Config& config, const Environment& env, const VersionRules& rules) {
  Options options;
  options.hideOtherVendors = rules.d3d9HidesVendors;
  options.nameFilterKeepsCpu = rules.nameFilterKeepsCpu;
  options.uuidFilterKeepsCpu = rules.uuidFilterKeepsCpu;
  options.compatibility = rules.compatibility;
  options.enumerateByDisplays = BoolOption(config, "d3d9.enumerateByDisplays", true);
  options.customVendorId = PciIdOption(config, "d3d9.customVendorId");
  options.customDeviceDesc = config.Get("d3d9.customDeviceDesc").value_or(std::string());
  // Before the version that brought them, d3d9 had no hide options: the device's own name.
  const auto hidden = [&config, &rules](std::string_view key, Tristate fallback) {
    // Only True hides, so Auto counts as shown. With nothing configured and the rule on, Intel
    // devices are hidden by their fallback and the other vendors are not.
    return rules.d3d9HidesVendors && TristateOption(config, key, fallback) == Tristate::True;
  };
  options.hideNvidiaGpu = hidden("d3d9.hideNvidiaGpu", Tristate::Auto);
  options.hideNvkGpu = hidden("d3d9.hideNvkGpu", Tristate::Auto);
  options.hideAmdGpu = hidden("d3d9.hideAmdGpu", Tristate::Auto);
  options.hideIntelGpu = hidden("d3d9.hideIntelGpu", Tristate::True);
  options.hideIntegratedGraphics =
      rules.readsHideIntegratedGraphics && BoolOption(config, "dxvk.hideIntegratedGraphics", false);
  // The environment comes before the configuration; a variable set to nothing counts as unset and
  // lets dxvk.deviceFilter through where the version reads it.
  options.deviceNameFilter = env("DXVK_FILTER_DEVICE_NAME").value_or(std::string());
  if (options.deviceNameFilter.empty() && rules.readsDeviceFilterOption) {
    options.deviceNameFilter = config.Get("dxvk.deviceFilter").value_or(std::string());
  }
  if (rules.readsUuidFilter) {
    options.deviceUuidFilter = env("DXVK_FILTER_DEVICE_UUID").value_or(std::string());
  }
  if (rules.compatibility == Compatibility::Dxvk30) {
    switch (TristateOption(config, "dxvk.enableDescriptorHeap", Tristate::Auto)) {
      case Tristate::True:
        options.descriptorHeap = DescriptorHeap::On;
        break;
      case Tristate::False:
        options.descriptorHeap = DescriptorHeap::Off;
        break;
      // Auto, which is also the result for a missing or malformed value, keeps the default that
      // Options starts with.
      case Tristate::Auto:
        break;
    }
  }
  return options;
}

}  // namespace vanto::gpu::dxvk
