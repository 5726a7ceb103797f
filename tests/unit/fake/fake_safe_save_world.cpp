// The SafeSave conformance suite's world on the file layer in memory (FakeFiles.h), so that the
// fake keeps doing what the real backends do.
#include <unistd.h>

#include <stdexcept>

#include "SafeSaveWorld.h"
#include "platform/file/fake/FakeFiles.h"

namespace vanto::test {
namespace {

namespace fake = file::fake;

class FakeWorld final : public SafeSaveWorld {
 public:
  FakeWorld() { fake::Reset(); }
  ~FakeWorld() override { fake::Reset(); }
  FakeWorld(const FakeWorld&) = delete;
  FakeWorld& operator=(const FakeWorld&) = delete;

  void Put(const std::filesystem::path& file, std::string_view bytes) override {
    fake::Put(file, bytes);
  }
  std::optional<std::string> Bytes(const std::filesystem::path& file) override {
    return fake::Bytes(file);
  }
  void PutNotRegular(const std::filesystem::path& file) override { fake::PutNotRegular(file); }
  void Write(const file::OpenFile& file, std::string_view bytes) override {
    if (::write(static_cast<int>(file.handle), bytes.data(), bytes.size()) !=
        static_cast<ssize_t>(bytes.size())) {
      throw std::runtime_error("write failed");
    }
  }
  // The fake's files in the current folder.
  std::set<std::string> Names() override {
    std::set<std::string> names;
    const auto here = std::filesystem::current_path();
    for (const std::string& name : fake::Names()) {
      const std::filesystem::path path(name);
      if (path.parent_path() == here) names.insert(path.filename().string());
    }
    return names;
  }
};

}  // namespace

std::unique_ptr<SafeSaveWorld> NewSafeSaveWorld() { return std::make_unique<FakeWorld>(); }

}  // namespace vanto::test
