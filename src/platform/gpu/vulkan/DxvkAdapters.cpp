#include "platform/gpu/vulkan/DxvkAdapters.h"

#include <algorithm>
#include <cstdio>

namespace vanto::gpu::dxvk {

namespace {

constexpr std::size_t kDescriptionBytes = 511;  // Description[512] and its terminator

// The names DXVK reports for a hidden GPU, in its order of preference.
constexpr char kAmdStandIn[] = "AMD Radeon RX 6700 XT";
constexpr char kNvidiaStandIn[] = "NVIDIA GeForce RTX 3060";
constexpr char kGenericStandIn[] = "Generic Graphics Card";

std::string UuidHex(const std::array<std::uint8_t, 16>& uuid) {
  std::string text;
  char digits[3];
  for (std::uint8_t byte : uuid) {
    std::snprintf(digits, sizeof digits, "%02x", byte);
    text += digits;
  }
  return text;
}

// DXVK's device filter: a name filter (substring of deviceName) or a UUID filter (substring of
// the UUID as 32 lowercase hex digits); CPU devices go when any other exists, unless a filter
// that the version lets keep them is set.
bool PassesFilter(const Device& device, const Options& options, bool skipCpu) {
  const bool byName = !options.deviceNameFilter.empty();
  const bool byUuid = !options.deviceUuidFilter.empty();
  if (byName && device.name.find(options.deviceNameFilter) == std::string::npos) return false;
  if (byUuid && UuidHex(device.uuid).find(options.deviceUuidFilter) == std::string::npos) {
    return false;
  }
  const bool keepCpu =
      (byName && options.nameFilterKeepsCpu) || (byUuid && options.uuidFilterKeepsCpu);
  if (!keepCpu && skipCpu && device.type == DeviceType::Cpu) return false;
  return true;
}

// The version's compatibility test (DxvkVersions.h).
bool IsCompatible(const Device& device, const Options& options) {
  return MissingFor(device, options.compatibility, options.descriptorHeap).empty();
}

int Rank(DeviceType type) {
  switch (type) {
    case DeviceType::DiscreteGpu:
      return 0;
    case DeviceType::IntegratedGpu:
      return 1;
    case DeviceType::VirtualGpu:
      return 2;
    default:
      return 3;
  }
}

bool IsHidden(const Device& device, const Options& options) {
  switch (device.vendorId) {
    case kVendorNvidia:
      // NVIDIA's own driver follows hideNvidiaGpu; every other driver of an NVIDIA device (NVK,
      // and any other id) follows hideNvkGpu (DXVK v3.0.2, src/d3d9/d3d9_adapter.cpp, the
      // adapter's constructor: driverID != VK_DRIVER_ID_NVIDIA_PROPRIETARY picks hideNvkGpu).
      return device.driverId == kDriverNvidiaProprietary ? options.hideNvidiaGpu
                                                         : options.hideNvkGpu;
    case kVendorAmd:
      return options.hideAmdGpu;
    case kVendorIntel:
      return options.hideIntelGpu;
    default:
      return options.hideOtherVendors;  // a vendor that games do not know
  }
}

std::string Description(const Device& device, const Options& options) {
  std::string_view name = device.name;
  if (options.customVendorId == -1 && IsHidden(device, options)) {
    name = !options.hideAmdGpu      ? kAmdStandIn
           : !options.hideNvidiaGpu ? kNvidiaStandIn
                                    : kGenericStandIn;
  }
  if (!options.customDeviceDesc.empty()) name = options.customDeviceDesc;
  return CutOnCharacter(name, kDescriptionBytes);
}

}  // namespace

std::string CutOnCharacter(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return std::string(text);
  std::size_t cut = maxBytes;
  // Back to the start of the sequence that the cut splits (text[cut] is its continuation).
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut));
}

std::vector<std::string> NoAdapterReasons(const std::vector<Device>& devices,
                                          const Options& options) {
  std::vector<std::string> reasons;
  const bool skipCpu = std::any_of(devices.begin(), devices.end(),
                                   [](const Device& d) { return d.type != DeviceType::Cpu; });
  const char* test = options.compatibility == Compatibility::Dxvk30   ? "DXVK v3.0"
                     : options.compatibility == Compatibility::Dxvk27 ? "DXVK v2.7"
                                                                      : "DXVK";
  for (const Device& device : devices) {
    if (!PassesFilter(device, options, skipCpu)) continue;
    const std::vector<std::string> missing =
        MissingFor(device, options.compatibility, options.descriptorHeap);
    if (missing.empty()) continue;
    std::string line = device.name + ": " + test + " needs ";
    for (std::size_t i = 0; i < missing.size(); ++i) line += (i > 0 ? ", " : "") + missing[i];
    reasons.push_back(std::move(line));
  }
  return reasons;
}

std::vector<Entry> ListAdapters(const std::vector<Device>& devices, std::uint32_t displayCount,
                                const Options& options) {
  const bool skipCpu = std::any_of(devices.begin(), devices.end(),
                                   [](const Device& d) { return d.type != DeviceType::Cpu; });
  std::vector<std::size_t> adapters;
  std::size_t discrete = 0;
  std::size_t integrated = 0;
  for (std::size_t i = 0; i < devices.size(); ++i) {
    if (!PassesFilter(devices[i], options, skipCpu) || !IsCompatible(devices[i], options)) continue;
    adapters.push_back(i);
    if (devices[i].type == DeviceType::DiscreteGpu) ++discrete;
    if (devices[i].type == DeviceType::IntegratedGpu) ++integrated;
  }
  std::stable_sort(adapters.begin(), adapters.end(), [&devices](std::size_t a, std::size_t b) {
    return Rank(devices[a].type) < Rank(devices[b].type);
  });
  // With both kinds present, only the discrete GPUs stay (the sort put them first).
  if (options.hideIntegratedGraphics && discrete > 0 && integrated > 0) adapters.resize(discrete);

  std::vector<Entry> entries;
  if (adapters.empty()) return entries;
  if (!options.enumerateByDisplays) {
    for (std::size_t device : adapters)
      entries.push_back({Description(devices[device], options), device});
    return entries;
  }
  // Display k gets adapter k; displays beyond the adapters get the first one again.
  for (std::uint32_t k = 0; k < std::max<std::uint32_t>(displayCount, 1); ++k) {
    const std::size_t device = adapters[k < adapters.size() ? k : 0];
    entries.push_back({Description(devices[device], options), device});
  }
  return entries;
}

}  // namespace vanto::gpu::dxvk
