// The devices the Vulkan loader lists, as bytes: the adapter query reads them in a process of
// its own (the dynamic linker of one process loads one library at a time, and the Vulkan
// drivers and the window system's plugins would wait for each other) and sends them back
// through a pipe.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "platform/gpu/vulkan/DxvkAdapters.h"

namespace vanto::gpu::vulkan {

// None: no loader, or no instance could be made. A list, maybe empty: what the loader listed.
using DeviceList = std::optional<std::vector<dxvk::Device>>;

std::vector<std::byte> EncodeDevices(const DeviceList& devices);

// The list back; nullopt also for bytes that are not a whole encoding (a query process that
// ended early), which the caller takes as no query.
DeviceList DecodeDevices(std::span<const std::byte> bytes);

}  // namespace vanto::gpu::vulkan
