// File names as Wine resolves them for a Windows program on a Linux file system: the exact name
// when it exists, else the folder's first entry (in the file system's own order, unsorted) whose
// name is equal without regard to case. The game opens its files this way under Wine or Proton,
// so every Linux part that must find the game's files (the settings file, dxvk.conf, the
// chooser's scan) finds them through here. Linux only (posix/WineNames.cpp); Windows itself
// resolves names on the Windows build.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vanto::file {

// The name in folder that Wine opens for name: name itself when stat() finds it (links
// followed), else the first readdir() entry equal to it under Unicode simple case folding
// (a dangling link of that name among them, as Wine finds it and then fails to open it).
// None when nothing matches or the folder cannot be listed.
std::optional<std::string> FindEntryAsWine(const std::filesystem::path& folder,
                                           std::string_view name);

// The path inside folder that Wine opens for name, or folder / name itself when there is no
// such entry (where a new file of that name would be made).
std::filesystem::path PathAsWine(const std::filesystem::path& folder, std::string_view name);

// A path resolved one component at a time from its root the same way, for a Windows path that
// names Linux folders in another case ("Z:\TMP\GAME\DXVK.CONF"). None when a component is
// missing.
std::optional<std::filesystem::path> ResolveAsWine(const std::filesystem::path& path);

// True when a and b are equal as Wine compares file names (UTF-16 code units upper-cased by the
// Unicode simple mapping); names that are not valid UTF-8 equal only themselves.
bool SameNameAsWine(std::string_view a, std::string_view b);

}  // namespace vanto::file
