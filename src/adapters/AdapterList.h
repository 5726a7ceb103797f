// CAdapterList: the machine's display adapters in the query's ordinal order, one identifier
// record each. The program uses the count and each adapter's description.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/gpu/AdapterQuery.h"

namespace vanto {

using BOOL = int;

class CAdapterList {
 public:
  // The factory opens the adapter query; tests pass a fake one.
  explicit CAdapterList(gpu::AdapterQueryFactory createQuery = &gpu::CreateAdapterQuery);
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
  // Releases the query; the records stay readable. Always 1.
  BOOL ReleaseDirect3D();

 private:
  gpu::AdapterQueryFactory m_pfnCreateQuery;
  std::unique_ptr<gpu::AdapterQuery> m_pD3D;
  std::uint32_t m_nCount = 0;
  // One block of m_nCount records, not cleared before filling.
  std::unique_ptr<gpu::AdapterIdentifier[]> m_pIdentifiers;
};

}  // namespace vanto
