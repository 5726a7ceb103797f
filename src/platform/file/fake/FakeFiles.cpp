// platform/file/SafeSave.h in memory (FakeFiles.h), for tests: each function counts its calls,
// does what an injected fault says at its chosen call, and otherwise does what the real backends
// do to the map of files. The files that the DOM writes into are memfds, so that it writes and
// reads back through a real descriptor.
#include "platform/file/fake/FakeFiles.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <utility>

#include "platform/file/SafeSave.h"
#include "platform/file/TempNames.h"
#include "platform/posix/PosixFd.h"

namespace vanto::file {

namespace fake {
namespace {

using posix::UniqueFd;

// One name in the fake's map. With regular false it stands for something that is there but has no
// bytes to give, so Regular refuses it while Exists still answers true.
struct Entry {
  bool regular = true;
  bool readOnly = false;
  std::string bytes;
  // Drawn by NewEntry, from 1 upwards. A file put in another's place gets a new number, while
  // Overwrite changes the bytes of the same entry and keeps it; IdentityOf shows the difference.
  std::uint64_t identity = 0;
};

struct State {
  std::map<std::string, Entry> files;
  std::set<std::string> foldersTakingNoNewFile;
  std::set<std::string> mirrored;
  std::map<std::string, int, std::less<>> calls;
  // Keyed by step and call number. A fault stays here after it was raised, but the count has moved
  // past it, so it strikes once until ClearFaults or Reset empties both maps.
  std::map<std::pair<std::string, int>, Fault, std::less<>> faults;
  std::uint64_t nextIdentity = 1;
};

// The one state that the test's controls and the SafeSave steps share. It is made at the first use
// and has no lock, so tests must use it from one thread at a time.
State& S() {
  static State state;
  return state;
}

// Files are known by their full path, as the real file system knows them: a name relative to
// the current folder and its absolute spelling are the same file.
std::filesystem::path Normal(const std::filesystem::path& file) {
  std::filesystem::path normal = std::filesystem::absolute(file).lexically_normal();
  // A trailing slash leaves an empty last name: "/tmp/game/" becomes "/tmp/game" here. Without
  // this, a folder marked with the slash would not match what FolderKey cuts from a file's key.
  if (normal.filename().empty() && normal != normal.root_path()) normal = normal.parent_path();
  return normal;
}

std::string Key(const std::filesystem::path& file) { return Normal(file).generic_string(); }

std::string FolderKey(const std::string& key) {
  return std::filesystem::path(key).parent_path().generic_string();
}

bool TakesNoNewFile(const std::string& key) {
  return S().foldersTakingNoNewFile.contains(FolderKey(key));
}

Entry* Find(const std::string& key) {
  const auto found = S().files.find(key);
  return found == S().files.end() ? nullptr : &found->second;
}

// Brings the real copy of a mirrored file up to date with the fake's.
void Sync(const std::string& key) {
  if (!S().mirrored.contains(key)) return;
  std::error_code ignored;
  // Cleared first in every case, because the entry may have gone, or changed between a file and a
  // folder, since the last copy.
  std::filesystem::remove_all(key, ignored);
  const Entry* entry = Find(key);
  if (entry == nullptr) return;
  if (!entry->regular) {
    std::filesystem::create_directory(key, ignored);
    return;
  }
  std::ofstream out(key, std::ios::binary | std::ios::trunc);
  out.write(entry->bytes.data(), static_cast<std::streamsize>(entry->bytes.size()));
}

// Brings every mirrored file up to date when the step ends, however it ends.
class SyncAtEnd {
 public:
  SyncAtEnd() = default;
  ~SyncAtEnd() {
    // As a destructor this runs on a thrown refusal or Killed too, so the real copy shows a
    // half-done step as the map has it. A step declares its SyncAtEnd before it changes the map.
    for (const std::string& key : S().mirrored) Sync(key);
  }
  SyncAtEnd(const SyncAtEnd&) = delete;
  SyncAtEnd& operator=(const SyncAtEnd&) = delete;
};

Entry NewEntry(std::string bytes) {
  Entry entry;
  entry.bytes = std::move(bytes);
  entry.identity = S().nextIdentity++;
  return entry;
}

// Counts a call of step; the fault chosen for this call, if any.
std::optional<Fault> Enter(std::string_view step) {
  // Counted before the lookup, so the first call is number 1, and a call that then fails is
  // counted like any other.
  const int call = ++S().calls[std::string(step)];
  const auto found = S().faults.find(std::pair(std::string(step), call));
  if (found == S().faults.end()) return std::nullopt;
  return found->second;
}

[[noreturn]] void Raise(const Fault& fault, std::string_view step) {
  // Killed is no CStatusError, so a handler for refused saves does not catch it and carry on as
  // after an ordinary failure.
  if (fault.action == Fault::Action::Kill) throw Killed{std::string(step)};
  throw CStatusError(fault.status, fault.text, ErrorKind::SaveRefused);
}

void RaiseIfChosen(std::string_view step) {
  if (const auto fault = Enter(step)) Raise(*fault, step);
}

[[noreturn]] void Refuse(Status status, std::u16string text) {
  throw CStatusError(status, std::move(text), ErrorKind::SaveRefused);
}

[[noreturn]] void RefuseMissing() { Refuse(kFail, u"No such file or directory"); }

[[noreturn]] void RefuseNotRegular() {
  throw CStatusError(kNotRegularFile, {}, ErrorKind::NotRegularFile);
}

// The regular file of that name, for reading or writing it.
Entry& Regular(const std::string& key) {
  Entry* entry = Find(key);
  if (entry == nullptr) RefuseMissing();
  if (!entry->regular) RefuseNotRegular();
  return *entry;
}

// A memfd for the DOM to write into, refusing every write when a Write fault chose it.
UniqueFd NewDescriptor() {
  UniqueFd fd(::memfd_create("fake-file", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (fd.Get() < 0) Refuse(kFail, u"memfd_create failed");
  // Counted once for each descriptor made, not for each write into it. The seals make the kernel
  // refuse writes and changes of size, while reading still works; they can be added only because
  // of MFD_ALLOW_SEALING above.
  if (Enter("Write") &&
      ::fcntl(fd.Get(), F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK) != 0) {
    Refuse(kFail, u"the memfd could not be sealed");
  }
  return fd;
}

// Lends the descriptor without giving it away: the number and the /proc path hold only while the
// Replacement or Scratch that owns fd lives.
OpenFile FileOf(const UniqueFd& fd) {
  return OpenFile{static_cast<std::intptr_t>(fd.Get()),
                  "/proc/self/fd/" + std::to_string(fd.Get())};
}

std::string Contents(const UniqueFd& fd) {
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) Refuse(kFail, u"fstat failed");
  std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        ::pread(fd.Get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Refuse(kFail, u"pread failed");
    done += static_cast<std::size_t>(n);
  }
  return bytes;
}

class FakeReplacement final : public Replacement {
 public:
  FakeReplacement(std::string target, UniqueFd fd)
      : m_target(std::move(target)), m_fd(std::move(fd)) {}

  OpenFile File() const override { return FileOf(m_fd); }

  void Commit() override {
    const SyncAtEnd sync;
    // Raised before anything changes: a failed or killed Commit leaves the old entry whole, and
    // the new bytes go with the descriptor.
    RaiseIfChosen("Commit");
    const Entry* old = Find(m_target);
    if (old != nullptr && !old->regular) Refuse(kAccessDenied, u"Is a directory");
    // The bytes are read only now, so whatever was written through File() before Commit counts. A
    // readOnly target does not stop the replacement; that is left to CheckWritable.
    Entry fresh = NewEntry(Contents(m_fd));
    if (old != nullptr) fresh.readOnly = old->readOnly;  // the mode goes over to the new file
    S().files[m_target] = std::move(fresh);
  }

 private:
  std::string m_target;
  UniqueFd m_fd;
};

class FakeScratch final : public Scratch {
 public:
  explicit FakeScratch(UniqueFd fd) : m_fd(std::move(fd)) {}
  OpenFile File() const override { return FileOf(m_fd); }
  std::string Bytes() const override {
    RaiseIfChosen("Bytes");
    return Contents(m_fd);
  }

 private:
  UniqueFd m_fd;
};

}  // namespace

// The mirrored names go as well, but the real copies already on disk stay there. Identities start
// from 1 again.
void Reset() { S() = State{}; }

void ClearFaults() {
  S().faults.clear();
  // The counts go with the faults, so a fault injected afterwards for call 1 strikes the first
  // call after this one.
  S().calls.clear();
}

void Put(const std::filesystem::path& file, std::string_view bytes) {
  const SyncAtEnd sync;
  // Goes round Enter, so a test's own set-up is neither counted nor made to fail. The entry is
  // replaced whole, which also drops an earlier SetReadOnly.
  S().files[Key(file)] = NewEntry(std::string(bytes));
}

void PutNotRegular(const std::filesystem::path& file) {
  const SyncAtEnd sync;
  Entry entry = NewEntry({});
  entry.regular = false;
  S().files[Key(file)] = std::move(entry);
}

std::optional<std::string> Bytes(const std::filesystem::path& file) {
  const Entry* entry = Find(Key(file));
  if (entry == nullptr || !entry->regular) return std::nullopt;
  return entry->bytes;
}

void SetReadOnly(const std::filesystem::path& file, bool readOnly) {
  // A missing file is passed over without a word, so Put has to come first.
  if (Entry* entry = Find(Key(file))) entry->readOnly = readOnly;
}

void SetFolderTakesNoNewFile(const std::filesystem::path& folder, bool takesNone) {
  const std::string key = Key(folder);
  if (takesNone) {
    S().foldersTakingNoNewFile.insert(key);
  } else {
    S().foldersTakingNoNewFile.erase(key);
  }
}

void MirrorToDisk(const std::filesystem::path& file) {
  const std::string key = Key(file);
  S().mirrored.insert(key);
  Sync(key);
}

std::set<std::string> Names() {
  std::set<std::string> names;
  for (const auto& [name, entry] : S().files) names.insert(name);
  return names;
}

void Inject(std::string_view step, int call, Fault fault) {
  // A second fault for the same step and call replaces the first. The call number counts from the
  // last Reset or ClearFaults, not from here.
  S().faults[std::pair(std::string(step), call)] = std::move(fault);
}

int Calls(std::string_view step) {
  const auto found = S().calls.find(step);
  return found == S().calls.end() ? 0 : found->second;
}

}  // namespace fake

using fake::Enter;
using fake::Find;
using fake::Key;
using fake::NewEntry;
using fake::RaiseIfChosen;
using fake::Refuse;
using fake::S;

std::filesystem::path ResolveTarget(const std::filesystem::path& file) {
  RaiseIfChosen("ResolveTarget");
  return file;  // the fake has no links
}

bool Exists(const std::filesystem::path& target) {
  if (const auto fault = Enter("Exists")) {
    if (fault->action == fake::Fault::Action::Kill) fake::Raise(*fault, "Exists");
    return false;  // what a failing stat answers
  }
  return Find(Key(target)) != nullptr;
}

void CheckWritable(const std::filesystem::path& target) {
  RaiseIfChosen("CheckWritable");
  const fake::Entry* entry = Find(Key(target));
  // A missing target passes, since there is nothing yet that could refuse the write.
  if (entry != nullptr && entry->readOnly) Refuse(kAccessDenied, u"Permission denied");
}

void KeepCopy(const std::filesystem::path& source, const std::filesystem::path& copy) {
  const fake::SyncAtEnd sync;
  RaiseIfChosen("KeepCopy");
  // Copied out before the map changes. A missing or irregular source is refused here, ahead of the
  // folder's own refusal.
  std::string bytes = fake::Regular(Key(source)).bytes;
  const std::string key = Key(copy);
  if (fake::TakesNoNewFile(key)) Refuse(kAccessDenied, u"Permission denied");
  S().files[key] = NewEntry(std::move(bytes));
}

std::unique_ptr<Replacement> ReplacementBeside(const std::filesystem::path& target) {
  RaiseIfChosen("ReplacementBeside");
  const std::string key = Key(target);
  // Null, not an exception, tells the caller that the folder takes no new file. Tested before
  // NewDescriptor, so that no "Write" call is counted for a file not handed out.
  if (fake::TakesNoNewFile(key)) return nullptr;
  return std::make_unique<fake::FakeReplacement>(key, fake::NewDescriptor());
}

std::unique_ptr<Scratch> ScratchInMemory() {
  RaiseIfChosen("ScratchInMemory");
  return std::make_unique<fake::FakeScratch>(fake::NewDescriptor());
}

// The name comes back as given, with no search for another case, so a test must put the file under
// the exact name.
std::filesystem::path GameFileName(std::string_view name) { return std::filesystem::path(name); }

bool InWindowsFolder() { return false; }

std::string ReadBytes(const std::filesystem::path& file) {
  RaiseIfChosen("ReadBytes");
  return fake::Regular(Key(file)).bytes;
}

std::optional<Fingerprint> FingerprintOf(const std::filesystem::path& file) {
  RaiseIfChosen("FingerprintOf");
  const std::string key = Key(file);
  // Asked first because Regular would throw for a missing file, which is an ordinary answer here;
  // something irregular still throws.
  if (Find(key) == nullptr) return std::nullopt;
  const std::string& bytes = fake::Regular(key).bytes;
  BytesDigest digest;
  digest.Add(bytes.data(), bytes.size());
  return digest.Result();
}

std::string IdentityOf(const std::filesystem::path& file) {
  if (const auto fault = Enter("IdentityOf")) {
    if (fault->action == fake::Fault::Action::Kill) fake::Raise(*fault, "IdentityOf");
    return {};
  }
  const fake::Entry* entry = Find(Key(file));
  return entry == nullptr ? std::string() : "fake:" + std::to_string(entry->identity);
}

void Overwrite(const std::filesystem::path& file, const std::string& bytes) {
  const fake::SyncAtEnd sync;
  // Counted at once but raised further down: a missing, irregular or read-only file is refused as
  // such first, and the fault for that call is then used up.
  const auto fault = Enter("Overwrite");
  fake::Entry& entry = fake::Regular(Key(file));
  if (entry.readOnly) Refuse(kAccessDenied, u"Permission denied");
  if (fault) {
    // Written from offset 0 over the old bytes, and never cut: the rest of the old file stays.
    const std::size_t written = std::min(fault->written, bytes.size());
    // With "abcdef" in the file, "XYZ12" to write and written 2, this leaves "XYcdef". Over the
    // shorter "ab" with written 4 it leaves "XYZ1", as the write runs past the old end.
    entry.bytes.replace(0, std::min(written, entry.bytes.size()), bytes, 0, written);
    fake::Raise(*fault, "Overwrite");
  }
  entry.bytes = bytes;
}

std::filesystem::path RecoveryCopyOf(const std::filesystem::path& target) {
  RaiseIfChosen("RecoveryCopyOf");
  const std::filesystem::path full = std::filesystem::absolute(target).lexically_normal();
  return std::filesystem::path(fake::kStateFolder) /
         RecoveryName<char>(full.native(), target.filename().native());
}

void CreateFlushed(const std::filesystem::path& file, const std::string& bytes) {
  const fake::SyncAtEnd sync;
  const auto fault = Enter("CreateFlushed");
  const std::string key = Key(file);
  // An existing file is refused whatever it holds, as an exclusive create does, so an earlier
  // recovery copy is not written over.
  if (Find(key) != nullptr) Refuse(kFail, u"File exists");
  if (fake::TakesNoNewFile(key)) Refuse(kAccessDenied, u"Permission denied");
  if (fault) {
    // A failure removes what it made; a kill leaves what was written by then.
    if (fault->action == fake::Fault::Action::Kill && fault->written > 0) {
      // With written 3, "abcdef" leaves "abc"; a number past the end leaves all the bytes. With 0
      // no file appears, as if killed before it was made.
      S().files[key] = NewEntry(bytes.substr(0, fault->written));
    }
    fake::Raise(*fault, "CreateFlushed");
  }
  S().files[key] = NewEntry(bytes);
}

bool Remove(const std::filesystem::path& file) {
  const fake::SyncAtEnd sync;
  if (const auto fault = Enter("Remove")) {
    if (fault->action == fake::Fault::Action::Kill) fake::Raise(*fault, "Remove");
    return false;
  }
  const std::string key = Key(file);
  // Taking a name away changes the folder just as adding one does, so the same mark stops both.
  if (fake::TakesNoNewFile(key)) return false;
  // False also when there was no such file, so the answer tells whether this call removed
  // something.
  return S().files.erase(key) != 0;
}

}  // namespace vanto::file
