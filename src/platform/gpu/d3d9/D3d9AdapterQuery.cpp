// Windows: the adapter query is an IDirect3D9 object; its adapter ordinals are the adapters, and
// the identifier records are filled in place, as the program's record has Direct3D's layout.
#include <d3d9.h>

#include <cstddef>

#include "platform/gpu/AdapterQuery.h"

namespace vanto::gpu {

// Every field lies where Direct3D writes it. The record ends after WHQLLevel at byte 1100, as in
// the SDK; this toolchain's header pads its type to 1104 (its LARGE_INTEGER is 8-aligned), which
// moves no field.
static_assert(offsetof(AdapterIdentifier, WHQLLevel) + sizeof(AdapterIdentifier::WHQLLevel) ==
              sizeof(AdapterIdentifier));
static_assert(offsetof(D3DADAPTER_IDENTIFIER9, WHQLLevel) +
                  sizeof(D3DADAPTER_IDENTIFIER9::WHQLLevel) ==
              sizeof(AdapterIdentifier));
static_assert(offsetof(AdapterIdentifier, Driver) == offsetof(D3DADAPTER_IDENTIFIER9, Driver));
static_assert(offsetof(AdapterIdentifier, Description) ==
              offsetof(D3DADAPTER_IDENTIFIER9, Description));
static_assert(offsetof(AdapterIdentifier, DeviceName) ==
              offsetof(D3DADAPTER_IDENTIFIER9, DeviceName));
static_assert(offsetof(AdapterIdentifier, DriverVersion) ==
              offsetof(D3DADAPTER_IDENTIFIER9, DriverVersion));
static_assert(offsetof(AdapterIdentifier, VendorId) == offsetof(D3DADAPTER_IDENTIFIER9, VendorId));
static_assert(offsetof(AdapterIdentifier, DeviceId) == offsetof(D3DADAPTER_IDENTIFIER9, DeviceId));
static_assert(offsetof(AdapterIdentifier, SubSysId) == offsetof(D3DADAPTER_IDENTIFIER9, SubSysId));
static_assert(offsetof(AdapterIdentifier, Revision) == offsetof(D3DADAPTER_IDENTIFIER9, Revision));
static_assert(offsetof(AdapterIdentifier, DeviceIdentifier) ==
              offsetof(D3DADAPTER_IDENTIFIER9, DeviceIdentifier));
static_assert(offsetof(AdapterIdentifier, WHQLLevel) ==
              offsetof(D3DADAPTER_IDENTIFIER9, WHQLLevel));

namespace {

class CD3d9AdapterQuery final : public AdapterQuery {
 public:
  explicit CD3d9AdapterQuery(IDirect3D9* pD3D) : m_pD3D(pD3D) {}
  ~CD3d9AdapterQuery() override { m_pD3D->Release(); }
  CD3d9AdapterQuery(const CD3d9AdapterQuery&) = delete;
  CD3d9AdapterQuery& operator=(const CD3d9AdapterQuery&) = delete;

  std::uint32_t GetAdapterCount() override { return m_pD3D->GetAdapterCount(); }

  std::int32_t GetAdapterIdentifier(std::uint32_t ordinal, std::uint32_t flags,
                                    AdapterIdentifier* record) override {
    return m_pD3D->GetAdapterIdentifier(ordinal, flags,
                                        reinterpret_cast<D3DADAPTER_IDENTIFIER9*>(record));
  }

 private:
  IDirect3D9* m_pD3D;  // the one reference that Direct3DCreate9 gave
};

}  // namespace

// Direct3D 9 is asked in the program's own process, when the list is enumerated.
void StartAdapterQuery() {}

std::unique_ptr<AdapterQuery> CreateAdapterQuery(std::uint32_t sdkVersion) {
  IDirect3D9* pD3D = Direct3DCreate9(sdkVersion);
  if (pD3D == nullptr) return nullptr;
  return std::make_unique<CD3d9AdapterQuery>(pD3D);
}

}  // namespace vanto::gpu
