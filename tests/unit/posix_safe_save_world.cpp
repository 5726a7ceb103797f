// The SafeSave conformance suite's world on the POSIX backend: a fresh current folder under the
// temporary folder, files made and read with the standard library, writes with write(2).
#include <unistd.h>

#include <stdexcept>

#include "SafeSaveWorld.h"
#include "UnitSupport.h"

namespace vanto::test {
namespace {

class PosixWorld final : public SafeSaveWorld {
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
    const int fd = static_cast<int>(file.handle);
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) throw std::runtime_error("write failed");
      done += static_cast<std::size_t>(n);
    }
  }
  std::set<std::string> Names() override { return m_folder.Names(); }

 private:
  CurrentFolder m_folder;
};

}  // namespace

std::unique_ptr<SafeSaveWorld> NewSafeSaveWorld() { return std::make_unique<PosixWorld>(); }

}  // namespace vanto::test
