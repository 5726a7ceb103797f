// The devices that the DXVK rule tables are made of: a name, a type, a vendor, a driver and the
// last byte of the UUID, on Vulkan 1.3 with a graphics queue (what the lenient test asks).
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "platform/gpu/vulkan/DxvkAdapters.h"

namespace vanto::gpu::dxvk::test {

inline Device Make(std::string name, DeviceType type, std::uint32_t vendor, std::uint32_t driver,
                   std::uint8_t uuidTag) {
  Device d;
  d.name = std::move(name);
  d.type = type;
  d.vendorId = vendor;
  d.driverId = driver;
  d.uuid.fill(0);
  d.uuid[0] = 0xA0;
  d.uuid[15] = uuidTag;
  d.apiVersion = ApiVersion(1, 3) | 255;
  d.hasGraphicsQueue = true;
  return d;
}

}  // namespace vanto::gpu::dxvk::test
