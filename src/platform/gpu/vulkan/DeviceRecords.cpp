/*
 * Packs a device list into one flat run of bytes and rebuilds it on the other side. Both
 * directions walk the fields in the same fixed order with no tags between them, so a field added,
 * moved or resized in EncodeDevices needs the same change in DecodeDevices. The bytes hold the
 * magic, a presence byte and, for a present list, a count followed by the devices. Decoding gives
 * up with nullopt at the first value that does not fit.
 */
#include "platform/gpu/vulkan/DeviceRecords.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace vanto::gpu::vulkan {

namespace {

// Both ends are the same program on the same machine: the bytes are native-endian.
constexpr std::uint32_t kMagic = 0x56414451;  // "VADQ"
// These limits are checked only on reading, so that a damaged count is refused before it drives a
// loop or a resize. A list or string beyond them still encodes, but the whole encoding then
// decodes to nullopt.
constexpr std::uint32_t kMaxDevices = 256;
constexpr std::uint32_t kMaxName = 256;    // VK_MAX_PHYSICAL_DEVICE_NAME_SIZE
constexpr std::uint32_t kMaxNames = 4096;  // features or extensions of one device

class Writer {
 public:
  // Copies the object's own bytes, so T must be trivially copyable and its width is part of the
  // format; callers cast sizes and bools to fixed-width integers first.
  template <typename T>
  void Put(const T& value) {
    const auto* p = reinterpret_cast<const std::byte*>(&value);
    m_bytes.insert(m_bytes.end(), p, p + sizeof value);
  }
  void PutBytes(const void* data, std::size_t size) {
    const auto* p = static_cast<const std::byte*>(data);
    m_bytes.insert(m_bytes.end(), p, p + size);
  }
  // A 32-bit length, then the bytes without a terminator: "NVK" takes 4 + 3 = 7 bytes.
  void PutString(const std::string& text) {
    Put(static_cast<std::uint32_t>(text.size()));
    PutBytes(text.data(), text.size());
  }
  void PutStrings(const std::vector<std::string>& texts) {
    Put(static_cast<std::uint32_t>(texts.size()));
    for (const std::string& text : texts) PutString(text);
  }
  std::vector<std::byte> Take() { return std::move(m_bytes); }

 private:
  std::vector<std::byte> m_bytes;
};

class Reader {
 public:
  explicit Reader(std::span<const std::byte> bytes) : m_bytes(bytes) {}
  template <typename T>
  bool Get(T& value) {
    return GetBytes(&value, sizeof value);
  }
  bool GetBytes(void* out, std::size_t size) {
    // m_at never passes the end, so this subtraction cannot wrap, whereas m_at + size could. A
    // refused read leaves both out and the position untouched.
    if (size > m_bytes.size() - m_at) return false;
    std::memcpy(out, m_bytes.data() + m_at, size);
    m_at += size;
    return true;
  }
  bool GetString(std::string& text) {
    std::uint32_t size = 0;
    if (!Get(size) || size > kMaxName) return false;
    text.resize(size);
    return GetBytes(text.data(), size);
  }
  bool GetStrings(std::vector<std::string>& texts) {
    std::uint32_t count = 0;
    if (!Get(count) || count > kMaxNames) return false;
    texts.resize(count);
    for (std::string& text : texts) {
      if (!GetString(text)) return false;
    }
    return true;
  }
  bool AtEnd() const { return m_at == m_bytes.size(); }

 private:
  std::span<const std::byte> m_bytes;
  std::size_t m_at = 0;
};

}  // namespace

std::vector<std::byte> EncodeDevices(const DeviceList& devices) {
  Writer out;
  out.Put(kMagic);
  // Keeps no list apart from an empty one: the first ends here after 5 bytes, the second goes on
  // with a zero count to 9.
  out.Put(static_cast<std::uint8_t>(devices.has_value()));
  if (devices) {
    out.Put(static_cast<std::uint32_t>(devices->size()));
    for (const dxvk::Device& d : *devices) {
      out.Put(static_cast<std::uint32_t>(d.type));
      out.Put(d.vendorId);
      out.Put(d.driverId);
      out.PutBytes(d.uuid.data(), d.uuid.size());
      out.Put(d.apiVersion);
      out.Put(static_cast<std::uint8_t>(d.hasGraphicsQueue));
      out.PutString(d.name);
      out.Put(static_cast<std::uint8_t>(d.hasGraphicsComputeQueue));
      out.Put(d.maxPushConstantsSize);
      out.PutStrings(d.features);
      out.PutStrings(d.extensions);
    }
  }
  return out.Take();
}

DeviceList DecodeDevices(std::span<const std::byte> bytes) {
  Reader in(bytes);
  std::uint32_t magic = 0;
  std::uint8_t present = 0;
  if (!in.Get(magic) || magic != kMagic || !in.Get(present) || present > 1) return std::nullopt;
  std::vector<dxvk::Device> devices;
  if (present == 1) {
    std::uint32_t count = 0;
    if (!in.Get(count) || count > kMaxDevices) return std::nullopt;
    for (std::uint32_t i = 0; i < count; ++i) {
      dxvk::Device d;
      std::uint32_t type = 0;
      std::uint8_t graphics = 0;
      std::uint8_t graphicsCompute = 0;
      // The || chain reads strictly left to right, which keeps the encoder's order and stops at
      // the first failure. Flags are read as bytes and must be 0 or 1 before they become bools.
      if (!in.Get(type) || !in.Get(d.vendorId) || !in.Get(d.driverId) ||
          !in.GetBytes(d.uuid.data(), d.uuid.size()) || !in.Get(d.apiVersion) ||
          !in.Get(graphics) || graphics > 1 || !in.GetString(d.name) || !in.Get(graphicsCompute) ||
          graphicsCompute > 1 || !in.Get(d.maxPushConstantsSize) || !in.GetStrings(d.features) ||
          !in.GetStrings(d.extensions)) {
        return std::nullopt;
      }
      // The enum has a fixed 32-bit underlying type, so the cast is defined even for a value it
      // does not name.
      d.type = static_cast<dxvk::DeviceType>(type);
      d.hasGraphicsQueue = graphics == 1;
      d.hasGraphicsComputeQueue = graphicsCompute == 1;
      devices.push_back(std::move(d));
    }
  }
  // Bytes left over mean that the two ends disagree on the layout, so the list is dropped even
  // though each field was readable.
  if (!in.AtEnd()) return std::nullopt;
  if (present == 0) return std::nullopt;
  return devices;
}

}  // namespace vanto::gpu::vulkan
