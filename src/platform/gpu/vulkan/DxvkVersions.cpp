#include "platform/gpu/vulkan/DxvkVersions.h"

#include <algorithm>
#include <array>

#include "platform/gpu/vulkan/DxvkAdapters.h"

namespace vanto::gpu::dxvk {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLowerHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f'); }

// Digits at text[at...]: their value, and at moved past them; none without a digit.
std::optional<int> Number(std::string_view text, std::size_t& at) {
  const std::size_t start = at;
  int value = 0;
  while (at < text.size() && IsDigit(text[at]) && at - start < 6)
    value = value * 10 + (text[at++] - '0');
  if (at == start || (at < text.size() && IsDigit(text[at]))) return std::nullopt;
  return value;
}

// "vX.Y[.Z]" with an optional "-N-gHEX" and "+" after it, the whole of text.
std::optional<Version> TagOf(std::string_view text, bool needV) {
  std::size_t at = 0;
  if (at < text.size() && text[at] == 'v') {
    ++at;
  } else if (needV) {
    return std::nullopt;
  }
  Version v;
  const auto major = Number(text, at);
  if (!major || at >= text.size() || text[at] != '.') return std::nullopt;
  ++at;
  const auto minor = Number(text, at);
  if (!minor) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  if (at < text.size() && text[at] == '.') {
    ++at;
    const auto patch = Number(text, at);
    if (!patch) return std::nullopt;
    v.patch = *patch;
  }
  if (at < text.size() && text[at] == '-') {
    // git describe: -COMMITS-gHASH after the tag.
    ++at;
    if (!Number(text, at) || text.substr(at, 2) != "-g") return std::nullopt;
    at += 2;
    const std::size_t hash = at;
    while (at < text.size() && IsLowerHex(text[at])) ++at;
    if (at - hash < 4) return std::nullopt;
  }
  if (at < text.size() && text[at] == '+') ++at;
  if (at != text.size()) return std::nullopt;
  return v;
}

// DXVK v3.0's required features (ENABLE_FEATURE / ENABLE_EXT_FEATURE with require = true in
// getFeatureList, dxvk_device_info.cpp), by DXVK's names.
constexpr std::array<const char*, 44> kDxvk30Features = {
    "depthBiasClamp",
    "depthClamp",
    "dualSrcBlend",
    "fillModeNonSolid",
    "fullDrawIndexUint32",
    "geometryShader",
    "imageCubeArray",
    "independentBlend",
    "multiDrawIndirect",
    "multiViewport",
    "occlusionQueryPrecise",
    "robustBufferAccess",
    "sampleRateShading",
    "shaderClipDistance",
    "shaderCullDistance",
    "shaderImageGatherExtended",
    "shaderInt64",
    "shaderSampledImageArrayDynamicIndexing",
    "textureCompressionBC",
    "shaderDrawParameters",
    "bufferDeviceAddress",
    "descriptorIndexing",
    "descriptorBindingSampledImageUpdateAfterBind",
    "descriptorBindingUpdateUnusedWhilePending",
    "descriptorBindingPartiallyBound",
    "hostQueryReset",
    "runtimeDescriptorArray",
    "samplerMirrorClampToEdge",
    "scalarBlockLayout",
    "timelineSemaphore",
    "uniformBufferStandardLayout",
    "vulkanMemoryModel",
    "computeFullSubgroups",
    "dynamicRendering",
    "maintenance4",
    "shaderDemoteToHelperInvocation",
    "shaderZeroInitializeWorkgroupMemory",
    "subgroupSizeControl",
    "synchronization2",
    "depthClipEnable",
    "robustBufferAccess2",
    "nullDescriptor",
    "maintenance5",
    "maintenance6",
};
// Its required extensions without a feature of their own (ENABLE_EXT with require = true).
constexpr std::array<const char*, 3> kDxvk30Extensions = {
    "VK_KHR_load_store_op_none", "VK_KHR_pipeline_library", "VK_KHR_swapchain"};
constexpr std::uint32_t kDxvk30PushData = 256;  // MaxTotalPushDataSize

// The drivers on which v3.0 uses descriptor heaps where the device has them
// (disableUnusedFeatures): RADV, NVK, lavapipe, Intel's Mesa driver, NVIDIA's.
bool UsesDescriptorHeap(const Device& device) {
  constexpr std::array<std::uint32_t, 5> kDrivers = {3, 24, 13, 6, kDriverNvidiaProprietary};
  return std::find(device.extensions.begin(), device.extensions.end(), "VK_EXT_descriptor_heap") !=
             device.extensions.end() &&
         std::find(kDrivers.begin(), kDrivers.end(), device.driverId) != kDrivers.end();
}

bool Lists(const std::vector<std::string>& list, const char* name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

}  // namespace

std::optional<Version> ParseVersion(std::string_view text) { return TagOf(text, false); }

const std::vector<VersionRules>& VersionTable() {
  static const std::vector<VersionRules> table = {
      {"v2.0", false, false, Compatibility::Lenient,
       "v2.0: Vulkan 1.3 (src/dxvk/dxvk_device_filter.cpp, testAdapter) and a graphics queue; "
       "the device's own name (src/d3d9/d3d9_adapter.cpp, GetAdapterIdentifier: deviceName "
       "unless d3d9.customDeviceDesc). Read in the stored copy of DXVK commit 0090aa3c (a v2.x "
       "tree, not the tag itself); not measured."},
      {"v2.6.2", true, false, Compatibility::Lenient,
       "v2.6.2: d3d9.hideIntelGpu defaults to True (src/d3d9/d3d9_options.cpp) and vendors other "
       "than NVIDIA, AMD and Intel get the stand-in (src/d3d9/d3d9_adapter.cpp, D3D9Adapter's "
       "constructor, isNonclassicalVendorId). Measured under Wine with DXVK's own 32-bit "
       "d3d9.dll built at v2.6.2."},
      {"v3.0", true, true, Compatibility::Dxvk30,
       "v3.0: isCompatible needs Vulkan 1.3, a queue family with graphics and compute, the "
       "required features and extensions and 256 bytes of push data unless descriptor heaps are "
       "used (src/dxvk/dxvk_device_info.cpp, checkDeviceCompatibility and getFeatureList, read "
       "in the stored copy of commit e79b9989 of the v3.0 series); a DXVK_FILTER_DEVICE_UUID "
       "keeps CPU devices (src/dxvk/dxvk_device_filter.cpp; measured). Measured at v3.0.2 under "
       "Wine 8 with a shim for the three extensions Wine 8 lacks (stock v3.0.2 does not run "
       "there)."},
  };
  return table;
}

RulesChoice RulesFor(std::optional<Version> version) {
  const auto& table = VersionTable();
  RulesChoice choice{table.back(), version, false};
  if (version) {
    for (auto row = table.rbegin(); row != table.rend(); ++row) {
      if (ParseVersion(row->tag) <= version) {
        choice.rules = *row;
        return choice;
      }
    }
  }
  // No version, or one older than every row: the newest rules with the lenient test.
  choice.rules.compatibility = Compatibility::Lenient;
  choice.guessed = true;
  return choice;
}

std::vector<std::string> MissingFor(const Device& device, Compatibility test) {
  std::vector<std::string> missing;
  if (device.apiVersion < ApiVersion(1, 3)) missing.emplace_back("Vulkan 1.3");
  if (test == Compatibility::Lenient) {
    if (!device.hasGraphicsQueue) missing.emplace_back("a graphics queue");
    return missing;
  }
  if (!device.hasGraphicsComputeQueue) missing.emplace_back("a queue with graphics and compute");
  for (const char* feature : kDxvk30Features) {
    if (!Lists(device.features, feature))
      missing.push_back(std::string("feature '") + feature + "'");
  }
  for (const char* extension : kDxvk30Extensions) {
    if (!Lists(device.extensions, extension))
      missing.push_back(std::string("extension ") + extension);
  }
  if (!UsesDescriptorHeap(device) && device.maxPushConstantsSize < kDxvk30PushData) {
    missing.push_back(std::to_string(kDxvk30PushData) + " bytes of push constants");
  }
  return missing;
}

std::vector<std::string> RequiredFeatures(Compatibility test) {
  if (test == Compatibility::Lenient) return {};
  return {kDxvk30Features.begin(), kDxvk30Features.end()};
}

std::vector<std::string> RequiredExtensions(Compatibility test) {
  if (test == Compatibility::Lenient) return {};
  return {kDxvk30Extensions.begin(), kDxvk30Extensions.end()};
}

std::optional<Version> EmbeddedVersion(std::string_view bytes) {
  // Each NUL-delimited run that starts with 'v' and a digit.
  for (std::size_t at = 0; (at = bytes.find('v', at)) != std::string_view::npos; ++at) {
    if (at > 0 && bytes[at - 1] != '\0') continue;
    if (at + 1 >= bytes.size() || !IsDigit(bytes[at + 1])) continue;
    const std::size_t end = bytes.find('\0', at);
    if (end == std::string_view::npos || end - at > 48) continue;
    if (auto version = TagOf(bytes.substr(at, end - at), true)) return version;
  }
  return std::nullopt;
}

bool IsWineBuiltin(std::string_view bytes) {
  // Wine's builtin PE files carry the mark right after the 64-byte DOS header.
  return bytes.size() >= 2 && bytes.substr(0, 2) == "MZ" &&
         bytes.substr(0, 0x80).find("Wine builtin DLL") != std::string_view::npos;
}

}  // namespace vanto::gpu::dxvk
