// The SafeSave conformance suite's world on the Win32 backend under Wine: a fresh current folder,
// files made and read with the standard library, writes with WriteFile, or into the stream of a
// scratch file in memory.
#include <objidl.h>
#include <windows.h>

#include <stdexcept>

#include "SafeSaveWorld.h"
#include "UnitSupport.h"

namespace vanto::test {
namespace {

class Win32World final : public SafeSaveWorld {
 public:
  void Put(const std::filesystem::path& file, std::string_view bytes) override {
    std::filesystem::remove_all(file);
    WriteBytes(file, bytes);
  }
  std::optional<std::string> Bytes(const std::filesystem::path& file) override {
    if (!std::filesystem::is_regular_file(file)) return std::nullopt;
    return ReadBytes(file);
  }
  void PutNotRegular(const std::filesystem::path& file) override {
    std::filesystem::remove_all(file);
    std::filesystem::create_directory(file);
  }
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
  std::set<std::string> Names() override { return m_folder.Names(); }

 private:
  CurrentFolder m_folder;
};

}  // namespace

std::unique_ptr<SafeSaveWorld> NewSafeSaveWorld() { return std::make_unique<Win32World>(); }

}  // namespace vanto::test
