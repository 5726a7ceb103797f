// CAdapterList: the machine's display adapters in the query's ordinal order, one identifier
// record each. The program uses the count and each adapter's description; where the query names
// the device behind an adapter (the Linux build), that too.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Bool.h"
#include "platform/gpu/AdapterQuery.h"

namespace vanto {

class CAdapterList {
 public:
  // The factory opens the adapter query; tests pass a fake one. countDisplays is handed to the
  // query (null: one display).
  explicit CAdapterList(gpu::AdapterQueryFactory createQuery = &gpu::CreateAdapterQuery,
                        gpu::DisplayCounter countDisplays = nullptr);
  ~CAdapterList();
  CAdapterList(const CAdapterList&) = delete;
  CAdapterList& operator=(const CAdapterList&) = delete;

  // Opens the query and fills one record per adapter. 0 when the query cannot be opened, reports
  // no adapter, or fails for an ordinal.
  BOOL Enumerate();
  std::uint32_t GetCount() const { return m_nCount; }
  // Adapter index's description (NUL-terminated, at most 511 bytes), or null when index is not
  // below the count. Owned by the list; valid until the next Enumerate or destruction.
  const char* GetDescription(std::uint32_t index) const;
  // The device behind adapter index, or null when the query names none (always on Windows) or
  // index is not below the count. Valid as GetDescription's text is.
  const gpu::AdapterDevice* GetDevice(std::uint32_t index) const;
  // Releases the query; the records stay readable. Always 1.
  BOOL ReleaseDirect3D();

 private:
  gpu::AdapterQueryFactory m_pfnCreateQuery;
  gpu::DisplayCounter m_pfnCountDisplays;
  std::unique_ptr<gpu::AdapterQuery> m_pD3D;
  std::uint32_t m_nCount = 0;
  // One block of m_nCount records, not cleared before filling.
  std::unique_ptr<gpu::AdapterIdentifier[]> m_pIdentifiers;
  // One per record where the query names devices; empty otherwise.
  std::vector<gpu::AdapterDevice> m_devices;
};

}  // namespace vanto
