// An open file handed from the save (SafeSave.h) to the DOM (platform/xml/Dom.h), so that the
// DOM writes into and reads back the very file that the save holds, by its handle.
#pragma once

#include <cstdint>
#include <filesystem>

namespace vanto::file {

// Borrowed: whoever opened the file closes it.
struct OpenFile {
  // A POSIX file descriptor, or a Win32 HANDLE, open for reading and writing.
  std::intptr_t handle = -1;
  // A name that opens the same file ("/proc/self/fd/N" for an unnamed one), for messages and
  // for components that can only take a name; empty where there is none.
  std::filesystem::path path;
  // Windows only: an IStream (borrowed) that stands for a file held in memory; when set, the DOM
  // writes into and reads back from it, and handle is not used.
  void* stream = nullptr;
};

}  // namespace vanto::file
