// The file sink: where libxml2's serialiser puts its bytes, the open file itself, so that every
// failing write is seen with its errno (raised as ErrorKind::Io by Document.cpp's Write), in
// pieces of kSinkPiece bytes, and how far the writer has got, for a reader that follows it
// through the same file (SaxReadBack.h). Pairs with FdSink.cpp; the threaded save that joins
// writer and reader is SaveAndReadBack.cpp.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

namespace vanto::xml::libxml2 {

class WrittenSoFar {
 public:
  // The first end bytes of the file are written.
  void Publish(off_t end);
  // Nothing more comes, whether the writer is done or failed.
  void Finish();
  // Waits until there is more than offset or the writer has finished; how many bytes from offset
  // are written (0: none will come).
  std::size_t WaitBeyond(off_t offset);

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  off_t m_written = 0;
  bool m_finished = false;
};

// The serialiser gives a few KiB at a time.
inline constexpr std::size_t kSinkPiece = 1u << 16;

struct FdSink {
  int fd = -1;
  int error = 0;  // the errno of the write that failed; nothing more is written after it
  WrittenSoFar* progress = nullptr;
  off_t written = 0;
  std::vector<char> pending;
};

// libxml2's output callback on an FdSink: length, or -1 once a write failed.
int WriteToSink(void* context, const char* buffer, int length);
// Writes what the sink holds; false (with sink.error) when a write failed.
bool FlushSink(FdSink& sink);

}  // namespace vanto::xml::libxml2
