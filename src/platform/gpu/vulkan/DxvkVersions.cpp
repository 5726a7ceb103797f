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

// What v2.7's enumeration is known to refuse a device for: descriptor indexing (DXVK issue 5555,
// its maintainer: "DXVK 2.7+ hard-requires that feature") and VK_KHR_load_store_op_none (issue
// 5542: "Skipping: Device does not support required feature 'khrLoadStoreOpNone'", the driver
// requirements raised with v2.7). The rest of its list is not known here.
constexpr std::array<const char*, 1> kDxvk27Features = {"descriptorIndexing"};
constexpr std::array<const char*, 1> kDxvk27Extensions = {"VK_KHR_load_store_op_none"};

// The drivers on which v3.0 uses descriptor heaps where the device has them
// (disableUnusedFeatures): RADV, NVK, lavapipe, Intel's Mesa driver, NVIDIA's; on every device
// that has them with dxvk.enableDescriptorHeap = True, on none with False.
bool UsesDescriptorHeap(const Device& device, DescriptorHeap choice) {
  constexpr std::array<std::uint32_t, 5> kDrivers = {3, 24, 13, 6, kDriverNvidiaProprietary};
  const bool hasHeaps = std::find(device.extensions.begin(), device.extensions.end(),
                                  "VK_EXT_descriptor_heap") != device.extensions.end();
  if (!hasHeaps || choice == DescriptorHeap::Off) return false;
  return choice == DescriptorHeap::On ||
         std::find(kDrivers.begin(), kDrivers.end(), device.driverId) != kDrivers.end();
}

bool Lists(const std::vector<std::string>& list, const char* name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

}  // namespace

std::optional<Version> ParseVersion(std::string_view text) { return TagOf(text, false); }

const std::vector<VersionRules>& VersionTable() {
  // Each row holds every rule of its version, so that a row reads alone; its sources name what
  // changed at its tag (the rules they do not name are the row before's). A DXVK tree is dated by
  // the engine version in its src/dxvk/dxvk_instance.cpp, which a release sets: a tree stamped
  // X.Y.Z lies at or after the tag vX.Y.Z and before the next release. What such a tree lacks, that
  // tag lacks; what it has, a later tag has for certain. A rule dated by the change that brought it
  // names that change.
  static const std::vector<VersionRules> table = {
      {.tag = "v2.0",
       .sources =
           "v2.0: src/dxvk/dxvk_device_filter.cpp (testAdapter: Vulkan 1.3, then "
           "DXVK_FILTER_DEVICE_NAME as a substring of the name, then CPU devices skipped whenever "
           "the loader lists any other device, a name filter or not); src/dxvk/dxvk_instance.cpp "
           "(queryAdapters: the loader's order sorted stably as discrete, integrated, virtual, "
           "the rest; no dxvk.deviceFilter, no hideIntegratedGraphics); "
           "src/d3d9/d3d9_adapter.cpp (GetAdapterIdentifier: d3d9.customDeviceDesc, else the "
           "device's own name, never a stand-in; no d3d9.hide*Gpu options); "
           "src/util/config/config.cpp (getUserConfig: DXVK_CONFIG_FILE, else dxvk.conf in the "
           "working folder, and no DXVK_CONFIG). Lenient test: the filter's Vulkan 1.3 and the "
           "graphics queue device creation needs. Read in a DXVK tree stamped 2.0.0; not "
           "measured."},
      {.tag = "v2.3.1",
       .readsConfigVariable = true,
       .readsHideIntegratedGraphics = true,
       .sources =
           "v2.3.1: src/dxvk/dxvk_instance.cpp (queryAdapters: with dxvk.hideIntegratedGraphics "
           "and both kinds present, only the discrete GPUs stay), read in a DXVK tree stamped "
           "2.3.1; src/util/config/config.cpp (getUserConfig reads the DXVK_CONFIG lines over "
           "the file, asked for in DXVK issue 2894 before v2.0), read in a tree whose built-in "
           "profiles date it to 2024. Both are absent from the tree stamped 2.0.0 and no tree "
           "between is stored: the tag from v2.1 to v2.4 that brought them is not known, and this "
           "row is the first that the stored trees show them in."},
      {.tag = "v2.4",
       .readsConfigVariable = true,
       .readsHideIntegratedGraphics = true,
       .readsDeviceFilterOption = true,
       .sources =
           "v2.4: src/dxvk/dxvk_instance.cpp (the device filter is made with DXVK's options: "
           "dxvk.deviceFilter stands in for an unset DXVK_FILTER_DEVICE_NAME; v2.3.1's made it "
           "without them). Read in DXVK's v2.4 tree (engine version 2.4.0); the option was new "
           "after v2.3.1 (DXVK issue 4060)."},
      {.tag = "v2.6",
       .readsConfigVariable = true,
       .readsHideIntegratedGraphics = true,
       .readsDeviceFilterOption = true,
       .nameFilterKeepsCpu = true,
       .sources =
           "v2.6: src/dxvk/dxvk_device_filter.cpp (a device name filter clears the skipping of "
           "CPU devices). Dated by DXVK pull request 4712, merged 2025-02-25 after v2.5.3, "
           "\"Don't skip CPU devices when a device filter is set\"; no v2.6 tree is stored."},
      {.tag = "v2.6.2",
       .readsConfigVariable = true,
       .readsHideIntegratedGraphics = true,
       .readsDeviceFilterOption = true,
       .nameFilterKeepsCpu = true,
       .d3d9HidesVendors = true,
       .readsUuidFilter = true,
       .sources =
           "v2.6.2: src/d3d9/d3d9_adapter.cpp (CacheIdentifierInfo: without "
           "d3d9.customVendorId, hideNvidiaGpu on NVIDIA's driver and hideNvkGpu on any other "
           "NVIDIA driver, hideAmdGpu, hideIntelGpu, and every vendor but NVIDIA, AMD and Intel "
           "report the stand-in, AMD's unless hideAmdGpu, then NVIDIA's, then the generic one; "
           "customDeviceDesc wins over it) and src/d3d9/d3d9_options.cpp (hideIntelGpu defaults "
           "to True), from DXVK pull request 4869; src/dxvk/dxvk_device_filter.cpp "
           "(DXVK_FILTER_DEVICE_UUID, a substring of the UUID as 32 lowercase hex digits; CPU "
           "devices still skipped), from DXVK pull request 4956. Measured under Wine with DXVK's "
           "own 32-bit d3d9.dll built at v2.6.2."},
      {.tag = "v2.7",
       .readsConfigVariable = true,
       .readsHideIntegratedGraphics = true,
       .readsDeviceFilterOption = true,
       .nameFilterKeepsCpu = true,
       .d3d9HidesVendors = true,
       .readsUuidFilter = true,
       .compatibility = Compatibility::Dxvk27,
       .sources =
           "v2.7: src/dxvk/dxvk_instance.cpp (initAdapters hands each DxvkAdapter to the device "
           "filter, which skips the devices that its compatibility check refuses, so the game "
           "gets no adapter for them); read in DXVK's v2.7.1 tree (engine version 2.7.1). What "
           "the check refuses is known from DXVK's issues only: descriptor indexing (issue "
           "5555) and VK_KHR_load_store_op_none (issue 5542, working at v2.6.2, refused from "
           "v2.7 on); v2.7's dxvk_device_info.cpp is not stored. Not measured."},
      {.tag = "v3.0",
       .readsConfigVariable = true,
       .readsHideIntegratedGraphics = true,
       .readsDeviceFilterOption = true,
       .nameFilterKeepsCpu = true,
       .d3d9HidesVendors = true,
       .readsUuidFilter = true,
       .uuidFilterKeepsCpu = true,
       .compatibility = Compatibility::Dxvk30,
       .sources =
           "v3.0: src/dxvk/dxvk_device_info.cpp (checkDeviceCompatibility and getFeatureList: "
           "Vulkan 1.3, a queue family with graphics and compute, the required features and "
           "extensions, and 256 bytes of push data unless descriptor heaps are used; "
           "disableUnusedFeatures: heaps on RADV, NVK, lavapipe, Intel's Mesa driver and "
           "NVIDIA's, dxvk.enableDescriptorHeap True or False over that list) and "
           "src/dxvk/dxvk_options.cpp (dxvk.enableDescriptorHeap, a tristate, Auto); "
           "src/dxvk/dxvk_device_filter.cpp (a UUID filter clears the CPU skipping too; "
           "measured). Measured at v3.0.2 under Wine 8 with a shim for the three extensions "
           "Wine 8 lacks (stock v3.0.2 does not run there)."},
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

std::vector<std::string> MissingFor(const Device& device, Compatibility test, DescriptorHeap heap) {
  std::vector<std::string> missing;
  if (device.apiVersion < ApiVersion(1, 3)) missing.emplace_back("Vulkan 1.3");
  if (test != Compatibility::Dxvk30) {
    if (!device.hasGraphicsQueue) missing.emplace_back("a graphics queue");
  } else if (!device.hasGraphicsComputeQueue) {
    missing.emplace_back("a queue with graphics and compute");
  }
  for (const std::string& feature : RequiredFeatures(test)) {
    if (!Lists(device.features, feature.c_str())) missing.push_back("feature '" + feature + "'");
  }
  for (const std::string& extension : RequiredExtensions(test)) {
    if (!Lists(device.extensions, extension.c_str())) missing.push_back("extension " + extension);
  }
  if (test == Compatibility::Dxvk30 && !UsesDescriptorHeap(device, heap) &&
      device.maxPushConstantsSize < kDxvk30PushData) {
    missing.push_back(std::to_string(kDxvk30PushData) + " bytes of push constants");
  }
  return missing;
}

std::vector<std::string> RequiredFeatures(Compatibility test) {
  switch (test) {
    case Compatibility::Dxvk27:
      return {kDxvk27Features.begin(), kDxvk27Features.end()};
    case Compatibility::Dxvk30:
      return {kDxvk30Features.begin(), kDxvk30Features.end()};
    case Compatibility::Lenient:
      break;
  }
  return {};
}

std::vector<std::string> RequiredExtensions(Compatibility test) {
  switch (test) {
    case Compatibility::Dxvk27:
      return {kDxvk27Extensions.begin(), kDxvk27Extensions.end()};
    case Compatibility::Dxvk30:
      return {kDxvk30Extensions.begin(), kDxvk30Extensions.end()};
    case Compatibility::Lenient:
      break;
  }
  return {};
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
