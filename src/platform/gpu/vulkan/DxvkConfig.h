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

// Where dxvk.conf is: DXVK_CONFIG_FILE (a Linux path, or a Windows path as the game sees it,
// "Z:\..." or another drive of the Wine prefix), else dxvk.conf in workingFolder.
std::filesystem::path ConfigFilePath(const Environment& env,
                                     const std::filesystem::path& workingFolder);

// The configuration of a game started in workingFolder. "[name.exe]" sections apply when such
// an executable is in that folder: the game's executable is one of them.
Config LoadUserConfig(const Environment& env, const std::filesystem::path& workingFolder);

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
};
Options OptionsFrom(const Config& config, const Environment& env);

}  // namespace vanto::gpu::dxvk
