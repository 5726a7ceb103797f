// The DXVK versions whose adapter rules the list follows, one row each, and how the version of
// the DXVK that the game will use is read: the version string that DXVK embeds in its d3d9.dll
// ("v2.6.2", or "v2.6.2-14-gabcdef0" for a build between tags, as Proton and Lutris ship). Plain
// C++: no Vulkan, no Qt.
#pragma once

#include <compare>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vanto::gpu::dxvk {

struct Device;

struct Version {
  int major = 0;
  int minor = 0;
  int patch = 0;
  // NOLINTNEXTLINE(modernize-use-nullptr): clang-tidy 14 reads the defaulted comparison so
  auto operator<=>(const Version&) const = default;
};

// "v2.6.2", "v2.6", "2.6.2", "v2.6.2-14-gabcdef0" (the tag's part); none for anything else.
std::optional<Version> ParseVersion(std::string_view text);

// DXVK's compatibility test of a Vulkan device: Lenient is what every release needs (Vulkan 1.3
// and a graphics queue); Dxvk27 adds what v2.7's enumeration is known to refuse a device for
// (descriptor indexing, VK_KHR_load_store_op_none: the part of its test that is known, so that
// it refuses no device that v2.7 takes); Dxvk30 is v3.0's isCompatible (dxvk_device_info.cpp).
enum class Compatibility { Lenient, Dxvk27, Dxvk30 };

// dxvk.enableDescriptorHeap (v3.0): Auto uses descriptor heaps on the drivers DXVK lists, On on
// every device that has them, Off on none. A device on heaps needs no 256 bytes of push constants.
enum class DescriptorHeap { Auto, Off, On };

// The rules of one DXVK version that decide the adapter list, each true from the first tag that
// has the rule; where each was read is in sources.
struct VersionRules {
  const char* tag;  // the version, named here only
  // The DXVK_CONFIG lines are read over dxvk.conf.
  bool readsConfigVariable = false;
  // dxvk.hideIntegratedGraphics is read.
  bool readsHideIntegratedGraphics = false;
  // dxvk.deviceFilter stands in for an unset DXVK_FILTER_DEVICE_NAME.
  bool readsDeviceFilterOption = false;
  // A device name filter turns off the skipping of CPU devices.
  bool nameFilterKeepsCpu = false;
  // The d3d9.hide*Gpu options are read, d3d9.hideIntelGpu defaults to True, and vendors other
  // than NVIDIA, AMD and Intel report the stand-in name (before: the device's own name always).
  bool d3d9HidesVendors = false;
  // DXVK_FILTER_DEVICE_UUID is read.
  bool readsUuidFilter = false;
  // A UUID filter turns off the skipping of CPU devices too.
  bool uuidFilterKeepsCpu = false;
  // The compatibility test, and with Dxvk30 dxvk.enableDescriptorHeap.
  Compatibility compatibility = Compatibility::Lenient;
  const char* sources = "";  // per rule: DXVK tag and file, and how it was checked
};

// Oldest first; the last row is the newest verified version.
const std::vector<VersionRules>& VersionTable();

// The version's rules: the row of the nearest tag at or below it. Without a version, or one
// older than every row, the newest verified rules, with the lenient test (a guess must not empty
// the list of a machine whose game runs).
struct RulesChoice {
  VersionRules rules;
  std::optional<Version> found;  // the version read, if any
  bool guessed = false;          // no version known: newest rules, lenient test
};
RulesChoice RulesFor(std::optional<Version> version);

// What v3.0's test finds missing on the device, in DXVK's words ("Vulkan 1.3", "a queue with
// graphics and compute", "feature 'geometryShader'", "extension VK_KHR_swapchain", "256 bytes of
// push constants"); empty when the device passes. Lenient checks the API version and a graphics
// queue only; heap is dxvk.enableDescriptorHeap, which v3.0's test follows.
std::vector<std::string> MissingFor(const Device& device, Compatibility test,
                                    DescriptorHeap heap = DescriptorHeap::Auto);

// The features (DXVK's names) and the extensions that a test requires of every device.
std::vector<std::string> RequiredFeatures(Compatibility test);
std::vector<std::string> RequiredExtensions(Compatibility test);

// The version embedded in a DXVK d3d9.dll (DXVK's version resource carries none): DXVK_VERSION,
// which meson's vcs_tag makes from "git describe" (src/version.h.in) and DXVK logs after
// "DXVK: ", stands in the file as a string of its own, NUL on both sides ("v2.6.2",
// "v2.6.2-14-gabcdef0", "+" after a build from changed sources). The first such string, as its
// tag's version; none when the file holds none.
std::optional<Version> EmbeddedVersion(std::string_view bytes);

// Whether the bytes are Wine's own builtin DLL ("Wine builtin DLL" in its DOS header stub).
bool IsWineBuiltin(std::string_view bytes);

}  // namespace vanto::gpu::dxvk
