// DXVK's configuration as its d3d9.dll reads it in the game's process: dxvk.conf (the file named
// by DXVK_CONFIG_FILE, else dxvk.conf in the working folder), then the DXVK_CONFIG lines, and
// the options that decide the adapter list, with DXVK's defaults. Plain C++: no Vulkan, no Qt.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gpu/vulkan/DxvkVersions.h"

namespace vanto::gpu::dxvk {

// The DXVK release whose adapter rules the list follows (shown in the README).
inline constexpr char kModelledDxvkVersion[] = "v3.0.2";

// Reads one environment variable; nullopt when it is not set.
using Environment = std::function<std::optional<std::string>(const char* name)>;
Environment ProcessEnvironment();

// Option keys to raw values; a later line sets a key again.
class Config {
 public:
  // Feeds the lines of one source (dxvk.conf, or the DXVK_CONFIG text split on ';'). A line
  // "[name.exe]" makes the following lines apply only when activeSection says so for the name.
  void ParseText(std::string_view text, char lineSeparator,
                 const std::function<bool(std::string_view section)>& activeSection);
  std::optional<std::string> Get(std::string_view key) const;

 private:
  void ParseLine(std::string_view line, bool& active,
                 const std::function<bool(std::string_view)>& activeSection);
  std::map<std::string, std::string, std::less<>> m_values;
};

// What the program knows of the game's process: its working folder (the game folder, where
// dxvk.conf is looked for), the Wine prefix it runs in and the name of its executable.
struct GameProcess {
  std::filesystem::path workingFolder;
  std::filesystem::path prefix;    // empty when not known
  std::optional<std::string> exe;  // the executable's file name; none when not known
};

// Where the game's process finds dxvk.conf. DXVK opens it through Windows' file calls, which Wine
// resolves without regard to case (platform/file/WineNames.h): DXVK_CONFIG_FILE (a Linux path,
// or a Windows path as the game sees it: "Z:\..." is the Linux root, another drive is
// prefix/dosdevices/"x:"), else dxvk.conf in the working folder; each component found as Wine
// finds it.
struct ConfigFileLookup {
  std::optional<std::filesystem::path> path;  // the file that the game opens; none when none is
  char unknownDrive = 0;  // DXVK_CONFIG_FILE's drive (lower case) when no prefix says where it is
};
ConfigFileLookup FindConfigFile(const Environment& env, const GameProcess& game);

// The configuration of the game's process, and what the program could not know of it.
struct UserConfig {
  Config config;
  std::filesystem::path file;         // the file read; empty when none was read
  char unknownDrive = 0;              // as in ConfigFileLookup: a file that was not read
  bool sectionsUnknown = false;       // "[name.exe]" sections were skipped: no executable was known
  std::vector<std::string> sections;  // the "[name.exe]" sections met, each once
  bool gameSectionApplied = false;    // a section of game.exe was met
};

// DXVK applies a "[name.exe]" section when the name equals the name of the process's executable,
// exactly and with case (util/config/config.cpp, util/util_env.cpp): here, only the game's own
// exe (game.exe, GameExecutable.h), and none when it is not known.
//
// DXVK's built-in per-game profiles (g_appDefaults in util/config/config.cpp, matched by regular
// expressions on the exe's Windows path) are not followed: the program serves one game, and the
// profiles that set adapter options (d3d9.customVendorId, customDeviceDesc, hideNvidiaGpu, ...)
// each name another game's exe (csgo.exe, halo(ce).exe, Sims2*.exe, ...), none a pattern that
// TALVERIN's exe could match. Carrying a copy of that table for each DXVK version would only
// change the list for an exe renamed to another game's; the README says so among the limits.
// The version's rules decide whether the DXVK_CONFIG lines are read (the newest verified rules,
// without them).
UserConfig LoadUserConfig(const Environment& env, const GameProcess& game);
UserConfig LoadUserConfig(const Environment& env, const GameProcess& game,
                          const VersionRules& rules);

// Lines for the adapter entries' tooltip about what the configuration could not follow; empty
// when nothing is to be said. UTF-8.
std::vector<std::string> ConfigNotes(const UserConfig& loaded);

// The options that decide which adapters the game sees, and their names.
struct Options {
  bool enumerateByDisplays = true;      // d3d9.enumerateByDisplays
  std::int32_t customVendorId = -1;     // d3d9.customVendorId: 4 hex digits, else -1
  std::string customDeviceDesc;         // d3d9.customDeviceDesc
  bool hideNvidiaGpu = false;           // d3d9.hideNvidiaGpu (tristate, Auto is off)
  bool hideNvkGpu = false;              // d3d9.hideNvkGpu
  bool hideAmdGpu = false;              // d3d9.hideAmdGpu
  bool hideIntelGpu = true;             // d3d9.hideIntelGpu (tristate, default True)
  bool hideIntegratedGraphics = false;  // dxvk.hideIntegratedGraphics
  std::string deviceNameFilter;         // DXVK_FILTER_DEVICE_NAME, else dxvk.deviceFilter
  std::string deviceUuidFilter;         // DXVK_FILTER_DEVICE_UUID
  DescriptorHeap descriptorHeap = DescriptorHeap::Auto;  // dxvk.enableDescriptorHeap
  // The version's rules (DxvkVersions.h) that are not options of DXVK's.
  bool hideOtherVendors = true;    // vendors but NVIDIA, AMD and Intel get the stand-in
  bool nameFilterKeepsCpu = true;  // a name filter turns off the CPU skipping
  bool uuidFilterKeepsCpu = true;  // DXVK_FILTER_DEVICE_UUID turns off the CPU skipping
  Compatibility compatibility = Compatibility::Lenient;
};
// The options with the defaults and rules of a DXVK version (the newest verified, lenient test,
// without one).
Options OptionsFrom(const Config& config, const Environment& env);
Options OptionsFrom(const Config& config, const Environment& env, const VersionRules& rules);

}  // namespace vanto::gpu::dxvk
