// The file sink (FdSink.h).
#include "FdSink.h"

#include <unistd.h>

#include <cerrno>

namespace vanto::xml::libxml2 {

// Bytes from the serialiser gather in the sink's pending buffer and reach the descriptor through
// WriteAll, which then publishes the new end to a reader blocked in WaitBeyond. The callback
// leaves a tail shorter than a piece in the buffer, so FlushSink has to run once more after the
// last call.
void WrittenSoFar::Publish(off_t end) {
  {
    const std::lock_guard lock(m_mutex);
    m_written = end;
  }
  m_changed.notify_one();
}

void WrittenSoFar::Finish() {
  {
    const std::lock_guard lock(m_mutex);
    m_finished = true;
  }
  m_changed.notify_one();
}

std::size_t WrittenSoFar::WaitBeyond(off_t offset) {
  std::unique_lock lock(m_mutex);
  // Finish ends the wait too, but bytes already written still count: with 100 written and offset
  // 60 the result is 40.
  m_changed.wait(lock, [&] { return m_written > offset || m_finished; });
  return m_written > offset ? static_cast<std::size_t>(m_written - offset) : 0;
}

namespace {

bool WriteAll(FdSink& sink, const char* bytes, std::size_t size) {
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = ::write(sink.fd, bytes + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      sink.error = errno;
      return false;
    }
    // A short write only advances done; the loop sends the remainder.
    done += static_cast<std::size_t>(n);
  }
  // Counted once the whole run is out, so progress never runs ahead of the file.
  sink.written += static_cast<off_t>(size);
  if (sink.progress != nullptr) sink.progress->Publish(sink.written);
  return true;
}

}  // namespace

bool FlushSink(FdSink& sink) {
  if (!WriteAll(sink, sink.pending.data(), sink.pending.size())) return false;
  sink.pending.clear();
  return true;
}

int WriteToSink(void* context, const char* buffer, int length) {
  auto* sink = static_cast<FdSink*>(context);
  const auto size = static_cast<std::size_t>(length);
  if (sink->error != 0) return -1;
  // What does not fit goes out at once, after what was held; the rest waits for a full piece.
  if (sink->pending.size() + size > sink->pending.capacity()) {
    if (!FlushSink(*sink) || !WriteAll(*sink, buffer, size)) return -1;
    return length;
  }
  sink->pending.insert(sink->pending.end(), buffer, buffer + length);  // within its capacity
  if (sink->pending.size() >= kSinkPiece && !FlushSink(*sink)) return -1;
  return length;
}

}  // namespace vanto::xml::libxml2
