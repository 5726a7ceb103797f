// platform/file/SafeSave.h on POSIX: how the settings file is found and read (the name as Wine
// finds it, regular files only, no read past the size at open) and what identifies it.
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "platform/file/SafeSave.h"
#include "platform/file/WineNames.h"
#include "platform/file/posix/PosixFile.h"
#include "platform/posix/RegularFile.h"

namespace vanto::file {

namespace {

// The file's bytes, or none when it is missing.
std::optional<std::string> ReadIfThere(const std::filesystem::path& file) {
  posix::RegularFile opened = posix::OpenRegular(file);
  switch (opened.kind) {
    case posix::RegularFile::Kind::Missing:
      return std::nullopt;
    case posix::RegularFile::Kind::NotRegular:
      throw posix::NotRegularError();
    case posix::RegularFile::Kind::Failed:
      Refuse(opened.error);
    case posix::RegularFile::Kind::Regular:
      break;
  }
  std::string bytes;
  if (const int error = posix::ReadUpTo(opened.fd.Get(), opened.size, bytes); error != 0) {
    Refuse(error);
  }
  return bytes;
}

}  // namespace

std::filesystem::path GameFileName(std::string_view name) {
  const auto found = FindEntryAsWine(".", name);
  return found ? std::filesystem::path(*found) : std::filesystem::path(name);
}

bool InWindowsFolder() { return false; }

std::string ReadBytes(const std::filesystem::path& file) {
  std::optional<std::string> bytes = ReadIfThere(file);
  if (!bytes) Refuse(ENOENT);
  return std::move(*bytes);
}

std::optional<Fingerprint> FingerprintOf(const std::filesystem::path& file) {
  posix::RegularFile opened = posix::OpenRegular(file);
  if (opened.kind == posix::RegularFile::Kind::Missing) return std::nullopt;
  if (opened.kind == posix::RegularFile::Kind::NotRegular) throw posix::NotRegularError();
  if (opened.kind != posix::RegularFile::Kind::Regular) Refuse(opened.error);
  // In pieces, so that a big file needs no second copy in memory beside its document.
  BytesDigest digest;
  std::string piece;
  for (std::size_t done = 0; done < opened.size;) {
    const std::size_t want = std::min<std::size_t>(opened.size - done, std::size_t{1} << 20);
    piece.resize(want);
    const ssize_t n = ::pread(opened.fd.Get(), piece.data(), want, static_cast<off_t>(done));
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) Refuse(errno);
    if (n == 0) break;
    digest.Add(piece.data(), static_cast<std::size_t>(n));
    done += static_cast<std::size_t>(n);
  }
  return digest.Result();
}

std::string IdentityOf(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return {};
  return std::to_string(static_cast<unsigned long long>(st.st_dev)) + ":" +
         std::to_string(static_cast<unsigned long long>(st.st_ino));
}

}  // namespace vanto::file
