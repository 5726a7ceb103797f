#include "adapters/AdapterList.h"

namespace vanto {

namespace {
constexpr std::uint32_t kSdkVersion = 31;  // the runtime this program was built against
}

CAdapterList::CAdapterList(gpu::AdapterQueryFactory createQuery, gpu::DisplayCounter countDisplays)
    : m_pfnCreateQuery(createQuery), m_pfnCountDisplays(countDisplays) {}

CAdapterList::~CAdapterList() {
  // Records first, then the query, as the query may own nothing the records point into.
  m_devices.clear();
  m_pIdentifiers.reset();
  m_pD3D.reset();
}

BOOL CAdapterList::Enumerate() {
  auto query = m_pfnCreateQuery(kSdkVersion);
  m_pD3D = std::move(query);  // releases an earlier one
  m_devices.clear();
  if (!m_pD3D) return 0;

  m_pD3D->SetDisplayCounter(m_pfnCountDisplays);
  m_nCount = m_pD3D->GetAdapterCount();
  if (m_nCount == 0) return 0;

  // make_unique_for_overwrite: the records are filled by the query, not cleared first.
  m_pIdentifiers = std::make_unique_for_overwrite<gpu::AdapterIdentifier[]>(m_nCount);
  for (std::uint32_t i = 0; i < m_nCount; ++i) {
    if (m_pD3D->GetAdapterIdentifier(i, 0, &m_pIdentifiers[i]) < 0) return 0;
    // A driver's text without its terminator must not make readers run past the field.
    m_pIdentifiers[i].Description[sizeof m_pIdentifiers[i].Description - 1] = '\0';
  }
  gpu::AdapterDevice device;
  for (std::uint32_t i = 0; i < m_nCount && m_pD3D->GetAdapterDevice(i, &device); ++i) {
    m_devices.push_back(std::move(device));
  }
  if (m_devices.size() != m_nCount) m_devices.clear();  // all or none
  return 1;
}

const char* CAdapterList::GetDescription(std::uint32_t index) const {
  if (index >= m_nCount || !m_pIdentifiers) return nullptr;
  return m_pIdentifiers[index].Description;
}

const gpu::AdapterDevice* CAdapterList::GetDevice(std::uint32_t index) const {
  if (index >= m_nCount || index >= m_devices.size()) return nullptr;
  return &m_devices[index];
}

BOOL CAdapterList::ReleaseDirect3D() {
  auto held = std::move(m_pD3D);  // the list holds none before the release runs
  held.reset();
  return 1;
}

}  // namespace vanto
