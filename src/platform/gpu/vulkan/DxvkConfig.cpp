/*
 * Collects DXVK's settings as key and text pairs, then turns them into typed options.
 * LoadUserConfig feeds the file that ConfigFilePath names, then the DXVK_CONFIG text, to
 * ParseText, which passes single lines to ParseLine; OptionsFrom looks the results up through Get.
 * The order of the sources matters, as a later value replaces an earlier one. A file that cannot
 * be opened, or a boolean, tristate or PCI id value that is not understood, leaves the default
 * instead of raising an error.
 */
#include "platform/gpu/vulkan/DxvkConfig.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

namespace vanto::gpu::dxvk {

namespace {

// With '\r' as a blank, an unquoted value in a file with CRLF line ends stops before it.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

bool IsKeyCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' ||
         c == '_';
}

std::size_t SkipBlanks(std::string_view line, std::size_t n) {
  while (n < line.size() && IsBlank(line[n])) ++n;
  return n;
}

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

// Auto is returned as such and the caller gives it a meaning: OptionsFrom compares with True, so
// Auto counts as off there.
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
  // "10de" gives 0x10de = 4318, while "0x10de" has six characters and gives -1. After this check
  // strtol can neither fail nor overflow.
  if (!value || value->size() != 4 || !std::all_of(value->begin(), value->end(), IsHexDigit)) {
    return -1;
  }
  return static_cast<std::int32_t>(std::strtol(value->c_str(), nullptr, 16));
}

// found tells a file that cannot be opened from an empty one, as both return an empty string.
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
    return std::string(value);
  };
}

void Config::ParseText(std::string_view text, char lineSeparator,
                       const std::function<bool(std::string_view)>& activeSection) {
  // Each source starts active, so a section left open at the end of the file does not affect the
  // DXVK_CONFIG lines.
  bool active = true;
  while (!text.empty()) {
    const std::size_t end = text.find(lineSeparator);
    // Without a further separator end is npos, and substr then takes the whole remainder as the
    // last line.
    ParseLine(text.substr(0, end), active, activeSection);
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
    // The answer holds for the following lines until the next header: "[a.exe]" asks about
    // "a.exe", and "[]" about an empty name.
    active = activeSection(line.substr(n, e > n ? e - n : 0));
    return;
  }
  const std::size_t keyStart = n;
  while (n < line.size() && IsKeyCharacter(line[n])) ++n;
  const std::string_view key = line.substr(keyStart, n - keyStart);
  n = SkipBlanks(line, n);
  // In "# x = 1" the '#' is no key character, so the scan stops there, finds no '=' and drops the
  // line.
  if (n >= line.size() || line[n] != '=') return;  // comments and other text: no option
  n = SkipBlanks(line, n + 1);
  // Quotes group blanks into the value and are not part of it; a blank outside them ends it.
  std::string value;
  // For example, "My Card" in quotes followed by a blank and more text gives My Card: the blank
  // inside is kept, the one after the closing quote ends the value.
  bool quoted = false;
  for (; n < line.size(); ++n) {
    if (!quoted && IsBlank(line[n])) break;
    if (line[n] == '"') {
      quoted = !quoted;
    } else {
      value += line[n];
    }
  }
  // Lines of an inactive section are parsed but not stored, so they cannot replace a value set
  // earlier.
  if (active) m_values.insert_or_assign(std::string(key), std::move(value));
}

std::optional<std::string> Config::Get(std::string_view key) const {
  const auto found = m_values.find(key);
  if (found == m_values.end()) return std::nullopt;
  return found->second;
}

std::filesystem::path ConfigFilePath(const Environment& env,
                                     const std::filesystem::path& workingFolder) {
  // A variable that is set but empty counts as unset.
  const std::string named = env("DXVK_CONFIG_FILE").value_or(std::string());
  if (named.empty()) return workingFolder / "dxvk.conf";
  const bool windowsDrive =
      named.size() >= 2 && named[1] == ':' &&
      ((named[0] >= 'A' && named[0] <= 'Z') || (named[0] >= 'a' && named[0] <= 'z'));
  if (!windowsDrive) {
    // A relative name is taken from the game's working folder, as the game opens it.
    const std::filesystem::path path(named);
    return path.is_absolute() ? path : workingFolder / path;
  }
  // Dropping the drive and turning the slashes makes "Z:\cfg\my.conf" into "/cfg/my.conf", which
  // is already the Linux path, as Wine maps Z: to the root by default.
  std::string rest = named.substr(2);
  std::replace(rest.begin(), rest.end(), '\\', '/');
  if (Lower(named[0]) == 'z') return std::filesystem::path(rest.empty() ? "/" : rest);
  // Another drive lives in the Wine prefix: $WINEPREFIX, by default ~/.wine.
  std::filesystem::path prefix;
  if (auto wineprefix = env("WINEPREFIX"); wineprefix && !wineprefix->empty()) {
    prefix = *wineprefix;
  } else {
    prefix = std::filesystem::path(env("HOME").value_or(std::string())) / ".wine";
  }
  const std::string drive{Lower(named[0]), ':'};
  // "C:\cfg\my.conf" becomes dosdevices/c:/cfg/my.conf under the prefix. relative_path drops the
  // leading slash; with it, the join would discard the prefix and start again at the root.
  return prefix / "dosdevices" / drive / std::filesystem::path(rest).relative_path();
}

Config LoadUserConfig(const Environment& env, const std::filesystem::path& workingFolder) {
  std::vector<std::string> executables;
  std::error_code error;
  // If the folder cannot be opened, error takes the failure and the loop does not run; no section
  // then applies, but lines outside sections still do.
  for (const auto& entry : std::filesystem::directory_iterator(workingFolder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 4 && EqualsNoCase(std::string_view(name).substr(name.size() - 4), ".exe")) {
      executables.push_back(name);
    }
  }
  // The ".exe" ending was matched in any case, but a section must match the file name exactly:
  // "[Game.exe]" does not apply to game.exe.
  const auto activeSection = [&executables](std::string_view section) {
    return std::find(executables.begin(), executables.end(), section) != executables.end();
  };

  Config config;
  bool found = false;
  const std::string file = ReadWholeFile(ConfigFilePath(env, workingFolder), found);
  if (found) config.ParseText(file, '\n', activeSection);
  // Parsed after the file, so that its lines win for a key set in both.
  if (auto lines = env("DXVK_CONFIG")) config.ParseText(*lines, ';', activeSection);
  return config;
}

Options OptionsFrom(const Config& config, const Environment& env) {
  Options options;
  options.enumerateByDisplays = BoolOption(config, "d3d9.enumerateByDisplays", true);
  options.customVendorId = PciIdOption(config, "d3d9.customVendorId");
  options.customDeviceDesc = config.Get("d3d9.customDeviceDesc").value_or(std::string());
  options.hideNvidiaGpu =
      TristateOption(config, "d3d9.hideNvidiaGpu", Tristate::Auto) == Tristate::True;
  options.hideNvkGpu = TristateOption(config, "d3d9.hideNvkGpu", Tristate::Auto) == Tristate::True;
  options.hideAmdGpu = TristateOption(config, "d3d9.hideAmdGpu", Tristate::Auto) == Tristate::True;
  // Unlike the other vendors' options, this one falls back to True, so Intel GPUs are hidden
  // unless the configuration says False or Auto.
  options.hideIntelGpu =
      TristateOption(config, "d3d9.hideIntelGpu", Tristate::True) == Tristate::True;
  options.hideIntegratedGraphics = BoolOption(config, "dxvk.hideIntegratedGraphics", false);
  options.deviceNameFilter = env("DXVK_FILTER_DEVICE_NAME").value_or(std::string());
  // The variable wins over the configuration key, which is read only when the variable is unset or
  // empty. The UUID filter below comes from its variable alone.
  if (options.deviceNameFilter.empty()) {
    options.deviceNameFilter = config.Get("dxvk.deviceFilter").value_or(std::string());
  }
  options.deviceUuidFilter = env("DXVK_FILTER_DEVICE_UUID").value_or(std::string());
  return options;
}

}  // namespace vanto::gpu::dxvk
