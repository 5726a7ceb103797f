// The SafeSave conformance suite's world on a real file system: a fresh current folder under the
// temporary folder, its files made and read through the standard library. The backend's world
// adds only the write into a file that it handed out.
#pragma once

#include <filesystem>

#include "SafeSaveWorld.h"
#include "UnitSupport.h"

namespace vanto::test {

class DiskSafeSaveWorld : public SafeSaveWorld {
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
  std::set<std::string> Names() override { return m_folder.Names(); }

 private:
  CurrentFolder m_folder;
};

}  // namespace vanto::test
