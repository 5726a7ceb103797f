// A display-adapter query that the test sets up: how many adapters, their descriptions, and
// which call fails. CAdapterList takes a plain factory function, so the set-up is one object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gpu/AdapterQuery.h"

namespace vanto::test {

struct FakeGpu {
  bool opens = true;                        // false: the query cannot be opened
  std::vector<std::string> descriptions;    // one adapter each; 512 bytes and more fill the field
  long failingOrdinal = -1;                 // this ordinal's identifier request fails
  std::uint32_t sdkVersion = 0;             // what the list asked for
  std::vector<gpu::AdapterDevice> devices;  // the device behind each adapter, where named
  gpu::DisplayCounter displayCounter = nullptr;  // what the list handed over
  int opened = 0;
  int released = 0;
};

// The set-up that CreateFakeQuery reads; reset it at the start of each test.
FakeGpu& Gpu();

std::unique_ptr<gpu::AdapterQuery> CreateFakeQuery(std::uint32_t sdkVersion);

}  // namespace vanto::test
