// The Direct3D 9 adapter list that DXVK gives the game, from the Vulkan devices in the loader's
// order: DXVK's device filter, compatibility check, order and integrated-GPU hiding, one adapter
// per display, and the name each adapter reports (vendor hiding, customDeviceDesc). Plain C++
// with Vulkan's values, so that it is tested as a table without a driver.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gpu/vulkan/DxvkConfig.h"

namespace vanto::gpu::dxvk {

// VkPhysicalDeviceType's values.
enum class DeviceType : std::uint32_t {
  Other = 0,
  IntegratedGpu = 1,
  DiscreteGpu = 2,
  VirtualGpu = 3,
  Cpu = 4
};

inline constexpr std::uint32_t kVendorNvidia = 0x10de;
inline constexpr std::uint32_t kVendorAmd = 0x1002;
inline constexpr std::uint32_t kVendorIntel = 0x8086;
inline constexpr std::uint32_t kDriverNvidiaProprietary = 4;  // VK_DRIVER_ID_NVIDIA_PROPRIETARY
inline constexpr std::uint32_t kDriverMesaNvk = 24;           // VK_DRIVER_ID_MESA_NVK

constexpr std::uint32_t ApiVersion(std::uint32_t major, std::uint32_t minor) {
  return (major << 22) | (minor << 12);
}

// What DXVK reads of one Vulkan physical device.
struct Device {
  std::string name;  // deviceName, UTF-8
  DeviceType type = DeviceType::Other;
  std::uint32_t vendorId = 0;
  std::uint32_t driverId = 0;  // VkDriverId; 0 when the driver does not say
  std::array<std::uint8_t, 16> uuid{};
  std::uint32_t apiVersion = 0;
  bool hasGraphicsQueue = false;
  // What DXVK v3.0's compatibility test reads (dxvk_device_info.cpp): a queue family with
  // graphics and compute, the limit on push constants, the features the device has among those
  // the query reads (named as DXVK names them: "geometryShader", "dynamicRendering",
  // "robustBufferAccess2", ...), and its device extensions.
  bool hasGraphicsComputeQueue = false;
  std::uint32_t maxPushConstantsSize = 0;
  std::vector<std::string> features;
  std::vector<std::string> extensions;
};

// One Direct3D 9 adapter as the game sees it.
struct Entry {
  std::string description;  // at most 511 bytes, never ending inside a UTF-8 sequence
  std::size_t device = 0;   // index of its Vulkan device in the loader's order
};

// The game's adapters for these devices, displayCount displays (at least one counts) and options.
// Empty when DXVK finds no adapter.
std::vector<Entry> ListAdapters(const std::vector<Device>& devices, std::uint32_t displayCount,
                                const Options& options);

// Why the list is empty, one line per device that the compatibility test refused ("NAME: what
// it lacks for DXVK's test"), beside what the filters left; for the program's exit with status 1.
std::vector<std::string> NoAdapterReasons(const std::vector<Device>& devices,
                                          const Options& options);

// The longest prefix of text of at most maxBytes bytes that does not end inside a UTF-8 sequence.
std::string CutOnCharacter(std::string_view text, std::size_t maxBytes);

}  // namespace vanto::gpu::dxvk
