// The SafeSave conformance suite's world on the Win32 backend under Wine: writes with WriteFile,
// or into the stream of a scratch file in memory.
#include <objidl.h>
#include <windows.h>

#include <stdexcept>

#include "DiskSafeSaveWorld.h"

namespace vanto::test {
namespace {

class Win32World final : public DiskSafeSaveWorld {
 public:
  void Write(const file::OpenFile& file, std::string_view bytes) override {
    const auto size = static_cast<ULONG>(bytes.size());
    if (file.stream != nullptr) {
      ULONG written = 0;
      if (static_cast<IStream*>(file.stream)->Write(bytes.data(), size, &written) != S_OK ||
          written != size) {
        throw std::runtime_error("the stream took not every byte");
      }
      return;
    }
    DWORD written = 0;
    if (!WriteFile(reinterpret_cast<HANDLE>(file.handle), bytes.data(), size, &written, nullptr) ||
        written != size) {
      throw std::runtime_error("WriteFile failed");
    }
  }
};

}  // namespace

std::unique_ptr<SafeSaveWorld> NewSafeSaveWorld() { return std::make_unique<Win32World>(); }

}  // namespace vanto::test
