/*
 * Answers adapter queries from one shared FakeGpu instead of a graphics driver. A test fills in
 * that object, CreateFakeQuery records the version asked for and hands out a query or null, and
 * the query then reads the same object at each request. Destroying a query raises the released
 * count.
 */
#include "FakeAdapters.h"

#include <algorithm>
#include <cstring>

#include "platform/StatusError.h"

namespace vanto::test {

namespace {

class FakeQuery final : public gpu::AdapterQuery {
 public:
  ~FakeQuery() override { ++Gpu().released; }

  void SetDisplayCounter(gpu::DisplayCounter countDisplays) override {
    Gpu().displayCounter = countDisplays;
  }

  bool GetAdapterDevice(std::uint32_t ordinal, gpu::AdapterDevice* device) override {
    if (ordinal >= Gpu().devices.size()) return false;
    *device = Gpu().devices[ordinal];
    return true;
  }

  std::uint32_t GetAdapterCount() override {
    return static_cast<std::uint32_t>(Gpu().descriptions.size());
  }

  std::int32_t GetAdapterIdentifier(std::uint32_t ordinal, std::uint32_t flags,
                                    gpu::AdapterIdentifier* record) override {
    const FakeGpu& gpu = Gpu();
    if (static_cast<long>(ordinal) == gpu.failingOrdinal) return kFail;
    if (ordinal >= gpu.descriptions.size() || flags != 0 || record == nullptr) return kInvalidArg;
    // Like a driver that fills the whole field: a text of 512 bytes or more has no terminator.
    const std::string& text = gpu.descriptions[ordinal];
    const std::size_t n = std::min(text.size(), sizeof record->Description);
    std::memcpy(record->Description, text.data(), n);
    // A text of 511 bytes still gets its terminator, in the last byte; one of 512 leaves no room
    // for it.
    if (n < sizeof record->Description) record->Description[n] = '\0';
    return kOk;
  }
};

}  // namespace

FakeGpu& Gpu() {
  static FakeGpu gpu;
  return gpu;
}

std::unique_ptr<gpu::AdapterQuery> CreateFakeQuery(std::uint32_t sdkVersion) {
  FakeGpu& gpu = Gpu();
  gpu.sdkVersion = sdkVersion;
  if (!gpu.opens) return nullptr;
  // Counted only when a query is handed out, so it can be matched against released.
  ++gpu.opened;
  return std::make_unique<FakeQuery>();
}

}  // namespace vanto::test
