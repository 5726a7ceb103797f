// The DXVK that the game will use: the game's Wine prefix, found where the program can find it,
// and the d3d9.dll that the game's process loads from it, with the version that DLL carries.
// Plain C++: no Vulkan, no Qt.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/gpu/vulkan/DxvkConfig.h"
#include "platform/gpu/vulkan/DxvkVersions.h"

namespace vanto::gpu::dxvk {

// The game's prefix, in this order: WINEPREFIX; the Steam app whose manifest names this game
// folder (LIBRARY/steamapps/common/INSTALLDIR: LIBRARY/steamapps/compatdata/APPID/pfx); the
// prefix of the launcher's record (Lutris, Bottles, Heroic). Empty when none is found.
struct FoundPrefix {
  std::filesystem::path path;
  std::string from;  // "WINEPREFIX", "Steam", or the launcher's name
};
FoundPrefix FindPrefix(const Environment& env, const std::filesystem::path& gameFolder,
                       const std::filesystem::path& launcherPrefix, const std::string& launcher);

// The Steam app id whose appmanifest_ID.acf names folder as its installdir (folder being
// steamapps/common/INSTALLDIR); none when there is none.
std::optional<std::string> SteamAppOf(const std::filesystem::path& folder);

// Whether Wine loads the native d3d9.dll first, by WINEDLLOVERRIDES ("d3d9=n,b", "d3d9,dxgi=n")
// or, where that does not name d3d9, the prefix's user.reg ([Software\\Wine\\DllOverrides]
// "d3d9"="native,builtin", or "*d3d9").
bool NativeD3d9First(const Environment& env, std::string_view userReg);

// The d3d9.dll that the game's 32-bit process loads, and what it is.
struct PrefixD3d9 {
  enum class Kind { None, Dxvk, WineBuiltin, Unreadable };
  std::filesystem::path dll;  // empty when none was found
  Kind kind = Kind::None;
  std::optional<Version> version;  // for Dxvk
};
// A d3d9.dll in the game folder with a native override comes first; else the prefix's own, in
// drive_c/windows/syswow64 of a 64-bit prefix, system32 of a 32-bit one.
PrefixD3d9 FindD3d9(const Environment& env, const std::filesystem::path& gameFolder,
                    const std::filesystem::path& prefix);

// Everything the list follows: the rules of the version found, and what the tooltip says of it.
struct DxvkChoice {
  RulesChoice rules;
  FoundPrefix prefix;
  PrefixD3d9 d3d9;
  bool wined3dForced = false;  // PROTON_USE_WINED3D
};
DxvkChoice ChooseDxvk(const Environment& env, const std::filesystem::path& gameFolder,
                      const std::filesystem::path& launcherPrefix, const std::string& launcher);

// The tooltip's lines on it (UTF-8): the version and test used, and where the list is not the
// game's (wined3d, a version not read).
std::vector<std::string> DxvkNotes(const DxvkChoice& choice);

}  // namespace vanto::gpu::dxvk
