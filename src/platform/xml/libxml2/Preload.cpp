// The settings file read while the program starts (Preload.h).
#include "Preload.h"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "LibXml2Support.h"
#include "platform/posix/RegularFile.h"

namespace vanto::xml::libxml2 {

namespace {

// The digest of the bytes that fd holds now, up to size; none where it cannot be read. A time
// stamp would not do: many file systems keep them to a tick of several milliseconds or more,
// within which a write leaves them as they were.
std::optional<file::Fingerprint> FingerprintOf(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::nullopt;
  BytesDigest digest;
  std::string piece;
  const auto size = static_cast<std::size_t>(info.st_size);
  for (std::size_t done = 0; done < size;) {
    piece.resize(std::min<std::size_t>(size - done, std::size_t{1} << 20));
    const ssize_t n = ::pread(fd, piece.data(), piece.size(), static_cast<off_t>(done));
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return n == 0 ? std::optional(digest.Result()) : std::nullopt;
    digest.Add(piece.data(), static_cast<std::size_t>(n));
    done += static_cast<std::size_t>(n);
  }
  return digest.Result();
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

class Preload {
 public:
  // The parse is stopped and waited for at the process's exit, before the allocator's state
  // goes; a program that exits early does not wait for a big file to be read to its end.
  ~Preload() { Stop(); }

  // A preload not taken yet is replaced. The file is opened here, once, so that a FIFO or a
  // device cannot make the start wait; one that is no regular file is left to the Load to say.
  void Start(const std::filesystem::path& file) {
    const std::lock_guard lock(m_mutex);
    Stop();
    m_stop.store(false);
    m_parsed = {};
    m_opened = posix::OpenRegular(file);
    if (m_opened.kind != posix::RegularFile::Kind::Regular) return;
    try {
      m_file = file;
      m_thread = std::thread([this] {
        try {
          const ParseAhead ahead{&m_stop};
          m_parsed = ParseOpened(m_opened.fd.Get(), m_opened.size, m_file, &ahead);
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
    // The name still names the file that was read, and it still holds those bytes: read while
    // the parse may still be going, through the same descriptor.
    struct stat named {};
    const bool same =
        file == m_file && ::stat(file.c_str(), &named) == 0 && SameFile(named, m_opened.info);
    const std::optional<file::Fingerprint> now =
        same ? FingerprintOf(m_opened.fd.Get()) : std::nullopt;
    m_thread.join();
    ParsedFile parsed = std::move(m_parsed);
    m_parsed = {};
    m_opened = posix::RegularFile();
    // Only a whole read is worth handing over, and only of the bytes the file holds now.
    if (!parsed.read || !now || now != parsed.bytes) return std::nullopt;
    return parsed;
  }

 private:
  void Stop() {
    m_stop.store(true);
    if (m_thread.joinable()) m_thread.join();
  }

  std::mutex m_mutex;
  std::filesystem::path m_file;
  posix::RegularFile m_opened;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
  // Written by the thread, read once it is joined.
  ParsedFile m_parsed;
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
  if (libxml2::PlainMode()) return;
  libxml2::ThePreload().Start(file);
}

}  // namespace vanto::xml
