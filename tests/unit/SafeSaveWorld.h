// What the SafeSave conformance suite (safe_save_conformance_test.cpp) needs around the backend
// it runs on: a folder of its own per test as the current one, and the files in it made, read
// and listed as another program would see them, and a write into a file that the backend handed
// out. Each test build links one definition of NewSafeSaveWorld: the POSIX backend, the Win32 one
// under Wine, or the file layer in memory.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/file/OpenFile.h"

namespace vanto::test {

class SafeSaveWorld {
 public:
  virtual ~SafeSaveWorld() = default;
  // A regular file holding bytes, made from outside the backend.
  virtual void Put(const std::filesystem::path& file, std::string_view bytes) = 0;
  // The bytes of the regular file of that name; none when there is none.
  virtual std::optional<std::string> Bytes(const std::filesystem::path& file) = 0;
  // Something of that name that is no regular file (a folder).
  virtual void PutNotRegular(const std::filesystem::path& file) = 0;
  // Writes bytes into a file that a Replacement or a Scratch handed out.
  virtual void Write(const file::OpenFile& file, std::string_view bytes) = 0;
  // The names in the test's folder.
  virtual std::set<std::string> Names() = 0;
};

std::unique_ptr<SafeSaveWorld> NewSafeSaveWorld();

}  // namespace vanto::test
