// The settings file read while the program starts (Preload.h).
#include "Preload.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>
#include <vector>

#include "LibXml2Support.h"
#include "platform/posix/PosixFd.h"

namespace vanto::xml::libxml2 {

namespace {

// The digest of the file's bytes as they are now; none where it cannot be read. A time stamp
// would not do: many file systems keep them to a tick of several milliseconds or more, within
// which a write leaves them as they were.
std::optional<std::uint64_t> DigestOf(const std::filesystem::path& file) {
  const posix::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) return std::nullopt;
  BytesDigest digest;
  std::vector<char> buffer(std::size_t{1} << 20);
  for (;;) {
    const ssize_t n = ::read(fd.Get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return digest.Value();
    digest.Add(buffer.data(), static_cast<std::size_t>(n));
  }
}

class Preload {
 public:
  // The parse is stopped and waited for at the process's exit, before the allocator's state
  // goes; a program that exits early does not wait for a big file to be read to its end.
  ~Preload() { Stop(); }

  // A preload not taken yet is replaced.
  void Start(const std::filesystem::path& file) {
    const std::lock_guard lock(m_mutex);
    Stop();
    m_stop.store(false);
    m_parsed = {};
    m_digest = {};
    try {
      m_file = file;
      m_thread = std::thread([this] {
        try {
          const ParseAhead ahead{&m_stop, &m_digest};
          m_parsed = ParseFile(m_file, &ahead);
        } catch (...) {  // memory: Load will meet it again, and say so
          m_parsed = {};
        }
        if (m_stop.load()) m_parsed = {};
      });
    } catch (...) {  // no thread: Load parses the file itself
      m_file.clear();
    }
  }

  std::optional<ParsedFile> Take(const std::filesystem::path& file) {
    const std::lock_guard lock(m_mutex);
    if (!m_thread.joinable()) return std::nullopt;
    // The file as it is now, read while the parse may still be going.
    const std::optional<std::uint64_t> now = file == m_file ? DigestOf(file) : std::nullopt;
    m_thread.join();
    ParsedFile parsed = std::move(m_parsed);
    m_parsed = {};
    // Only a tree is worth handing over, and only of the bytes the file holds now.
    if (!parsed.doc || !now || *now != m_digest.Value()) return std::nullopt;
    return parsed;
  }

 private:
  void Stop() {
    m_stop.store(true);
    if (m_thread.joinable()) m_thread.join();
  }

  std::mutex m_mutex;
  std::filesystem::path m_file;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
  // Written by the thread, read once it is joined.
  ParsedFile m_parsed;
  BytesDigest m_digest;
};

Preload& ThePreload() {
  static Preload preload;
  return preload;
}

}  // namespace

std::optional<ParsedFile> TakePreloaded(const std::filesystem::path& file) {
  return ThePreload().Take(file);
}

}  // namespace vanto::xml::libxml2

namespace vanto::xml {

void PreloadDocument(const std::filesystem::path& file) {
  libxml2::InitLibXml2();  // on the thread that starts the program, as libxml2 asks
  libxml2::ThePreload().Start(file);
}

}  // namespace vanto::xml
