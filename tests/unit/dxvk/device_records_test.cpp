// The devices as the query process sends them: back whole, or not at all.
#include <gtest/gtest.h>

#include "platform/gpu/vulkan/DeviceRecords.h"

namespace {

using vanto::gpu::vulkan::DecodeDevices;
using vanto::gpu::vulkan::DeviceList;
using vanto::gpu::vulkan::EncodeDevices;
namespace dxvk = vanto::gpu::dxvk;

// Sends device lists through EncodeDevices and DecodeDevices and expects the same list back or
// none at all. One sample device has each compared field set and the other leaves most at their
// defaults, so filled and empty lists both make the trip. The damaged inputs are made from one
// good encoding: cut short, lengthened, or with its first byte changed.
std::vector<dxvk::Device> TwoDevices() {
  dxvk::Device a;
  a.name = "AMD Radeon RX 6700 XT (RADV NAVI22)";
  a.type = dxvk::DeviceType::DiscreteGpu;
  a.vendorId = 0x1002;
  a.driverId = 3;
  // Gives 0, 17, 34 and so on up to 255, so no two bytes are equal and a shifted or swapped one
  // shows.
  for (std::size_t i = 0; i < a.uuid.size(); ++i) a.uuid[i] = static_cast<std::uint8_t>(i * 17);
  // Vulkan's packing, major from bit 22 and minor from bit 12: version 1.3.238.
  a.apiVersion = (1u << 22) | (3u << 12) | 238;
  a.hasGraphicsQueue = true;
  a.hasGraphicsComputeQueue = true;
  a.maxPushConstantsSize = 256;
  a.features = {"geometryShader", "dynamicRendering", "robustBufferAccess2"};
  a.extensions = {"VK_KHR_swapchain", "VK_EXT_robustness2"};
  dxvk::Device b;
  b.name = "llvmpipe (LLVM 15.0.6, 256 bits)\xe2\x84\xa2";  // not only ASCII
  b.type = dxvk::DeviceType::Cpu;
  b.vendorId = 0x10005;
  return {a, b};
}

void ExpectSame(const std::vector<dxvk::Device>& got, const std::vector<dxvk::Device>& want) {
  // A failed ASSERT leaves this helper before the loop can index past the shorter list.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].name, want[i].name);
    EXPECT_EQ(got[i].type, want[i].type);
    EXPECT_EQ(got[i].vendorId, want[i].vendorId);
    EXPECT_EQ(got[i].driverId, want[i].driverId);
    EXPECT_EQ(got[i].uuid, want[i].uuid);
    EXPECT_EQ(got[i].apiVersion, want[i].apiVersion);
    EXPECT_EQ(got[i].hasGraphicsQueue, want[i].hasGraphicsQueue);
    EXPECT_EQ(got[i].hasGraphicsComputeQueue, want[i].hasGraphicsComputeQueue);
    EXPECT_EQ(got[i].maxPushConstantsSize, want[i].maxPushConstantsSize);
    EXPECT_EQ(got[i].features, want[i].features);
    EXPECT_EQ(got[i].extensions, want[i].extensions);
  }
}

TEST(DeviceRecords, ListsComeBackWholeAndNoLoaderStaysNone) {
  for (const auto& devices : {TwoDevices(), std::vector<dxvk::Device>{}}) {
    const DeviceList back = DecodeDevices(EncodeDevices(devices));
    ASSERT_TRUE(back.has_value());
    ExpectSame(*back, devices);
  }
  // The empty list above came back with a value; no list must stay distinct from it.
  EXPECT_FALSE(DecodeDevices(EncodeDevices(std::nullopt)).has_value());
}

TEST(DeviceRecords, AnAnswerCutAnywhereOrWithMoreAfterItIsNone) {
  const std::vector<std::byte> whole = EncodeDevices(TwoDevices());
  // Covers each shorter length from 0, including a cut that falls exactly between two fields or
  // devices.
  for (std::size_t size = 0; size < whole.size(); ++size) {
    EXPECT_FALSE(DecodeDevices({whole.data(), size}).has_value()) << size;
  }
  std::vector<std::byte> longer = whole;
  longer.push_back(std::byte{0});
  EXPECT_FALSE(DecodeDevices(longer).has_value());
  std::vector<std::byte> otherMagic = whole;
  // The length stays right, so only the content can give this one away.
  otherMagic[0] ^= std::byte{1};
  EXPECT_FALSE(DecodeDevices(otherMagic).has_value());
}

}  // namespace
