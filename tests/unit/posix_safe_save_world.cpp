// The SafeSave conformance suite's world on the POSIX backend: writes with write(2).
#include <unistd.h>

#include <stdexcept>

#include "DiskSafeSaveWorld.h"

namespace vanto::test {
namespace {

class PosixWorld final : public DiskSafeSaveWorld {
 public:
  void Write(const file::OpenFile& file, std::string_view bytes) override {
    const int fd = static_cast<int>(file.handle);
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) throw std::runtime_error("write failed");
      done += static_cast<std::size_t>(n);
    }
  }
};

}  // namespace

std::unique_ptr<SafeSaveWorld> NewSafeSaveWorld() { return std::make_unique<PosixWorld>(); }

}  // namespace vanto::test
