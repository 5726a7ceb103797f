// The display-adapter query that the adapter list stands on: open it, ask the count, ask each
// ordinal's identifier record. Backends: vulkan/ (Linux) and d3d9/ (Direct3D 9).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vanto::gpu {

// Byte for byte the Direct3D 9 SDK's D3DADAPTER_IDENTIFIER9 (1100 bytes, 4-byte packing), so the
// Direct3D backend fills it in place. Only Description is read by the program.
#pragma pack(push, 4)
struct AdapterIdentifier {
  char Driver[512];
  char Description[512];  // NUL-terminated, at most 511 bytes, in the narrow code page
  char DeviceName[32];
  std::int64_t DriverVersion;
  std::uint32_t VendorId;
  std::uint32_t DeviceId;
  std::uint32_t SubSysId;
  std::uint32_t Revision;
  std::uint8_t DeviceIdentifier[16];
  std::uint32_t WHQLLevel;
};
#pragma pack(pop)
static_assert(sizeof(AdapterIdentifier) == 1100);
static_assert(offsetof(AdapterIdentifier, Description) == 512);

// Counts the displays of the desktop; a backend asks it only when its list depends on them.
using DisplayCounter = std::uint32_t (*)();

// The kind of device behind an adapter, where the query knows it.
enum class DeviceKind { Discrete, Integrated, Virtual, Cpu, Other };

// The device that an adapter stands for (its own name may differ from the adapter's
// description, which the game sees).
struct AdapterDevice {
  std::string name;  // UTF-8
  DeviceKind kind = DeviceKind::Other;
  std::string note;  // UTF-8, lines split by '\n': what the list could not follow; may be empty
};

// One opened query (an IDirect3D9 object on Windows, a Vulkan instance on Linux). Destroying it
// releases it.
class AdapterQuery {
 public:
  virtual ~AdapterQuery() = default;
  // Given before GetAdapterCount. Direct3D counts the displays itself and ignores it.
  virtual void SetDisplayCounter(DisplayCounter /*countDisplays*/) {}
  virtual std::uint32_t GetAdapterCount() = 0;
  // Fills record for ordinal with flags 0; returns a negative status on failure.
  virtual std::int32_t GetAdapterIdentifier(std::uint32_t ordinal, std::uint32_t flags,
                                            AdapterIdentifier* record) = 0;
  // The device behind ordinal; false where the query names none (Direct3D: the adapter is it).
  virtual bool GetAdapterDevice(std::uint32_t /*ordinal*/, AdapterDevice* /*device*/) {
    return false;
  }
};

// Opens the query for the given SDK version (Direct3DCreate9); null when it cannot be opened.
// Where StartAdapterQuery ran, it waits for that one's answer.
using AdapterQueryFactory = std::unique_ptr<AdapterQuery> (*)(std::uint32_t sdkVersion);
std::unique_ptr<AdapterQuery> CreateAdapterQuery(std::uint32_t sdkVersion);

// The Linux build: reads the devices in a process of its own while the window system starts,
// for the first CreateAdapterQuery to take. Called while the process has one thread and before
// anything large is in memory (the copy it makes is then cheap).
void StartAdapterQuery();

}  // namespace vanto::gpu
