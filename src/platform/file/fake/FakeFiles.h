// platform/file/SafeSave.h kept in memory, for tests only (posix/ and win32/ are the program's):
// files are a map of name -> bytes, so that a test can make any step of a save fail, or stop the
// process there as a kill would, and see what each step left, without root, a special file
// system or Wine. The DOM writes into and reads back from real descriptors (memfd), as it does on
// the real backends. Files are known by their full path (relative names against the current
// folder, lexically); every folder exists.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/StatusError.h"

namespace vanto::file::fake {

// Thrown where a test stops the process: nothing of the save's own clean-up runs beyond the
// destructors, as after SIGKILL nothing runs at all (a Replacement destroyed here leaves
// nothing, as an unnamed temporary file does).
struct Killed {
  std::string step;
};

// What a step does at its chosen call instead of its work.
struct Fault {
  enum class Action {
    // Raises SaveRefused with status and text; Exists and Remove answer false, IdentityOf empty.
    Fail,
    Kill,  // throws Killed
  };
  Action action = Action::Fail;
  // Overwrite and CreateFlushed: how many of the new bytes reach the file first, written over
  // the old ones from offset 0 without a cut, as a write stopped half way leaves them.
  std::size_t written = 0;
  Status status = kFail;
  std::u16string text = u"injected failure";
};

// Forgets every file, folder mark, fault and call count.
void Reset();
// Forgets the faults and call counts alone, as the next start of the program finds the files
// that a killed one left.
void ClearFaults();

// Makes file a regular file holding bytes (a new file: a new identity).
void Put(const std::filesystem::path& file, std::string_view bytes);
// Makes file something that is no regular file (a FIFO, a device, a folder).
void PutNotRegular(const std::filesystem::path& file);
// The file's bytes; none when there is no regular file of that name.
std::optional<std::string> Bytes(const std::filesystem::path& file);
// A file that the user may not write: CheckWritable and Overwrite refuse it.
void SetReadOnly(const std::filesystem::path& file, bool readOnly);
// A folder in which no new file may be made (no right, a read-only or immutable folder): no
// Replacement, no copy, no CreateFlushed, no Remove there.
void SetFolderTakesNoNewFile(const std::filesystem::path& folder, bool takesNone);
// Keeps a real copy of file on disk from now on (its bytes, a folder where it is no regular file,
// nothing where it is missing), for a DOM that loads the settings file by its name. The fake's
// own steps never read it.
void MirrorToDisk(const std::filesystem::path& file);
// The full path of every file the fake holds, regular or not.
std::set<std::string> Names();

// The call-th call (from 1) of step does what fault says. step is a function name of SafeSave.h
// (ResolveTarget, Exists, CheckWritable, KeepCopy, ReplacementBeside, Commit, ScratchInMemory,
// ReadBytes, FingerprintOf, IdentityOf, Overwrite, RecoveryCopyOf, CreateFlushed, Remove), or
// Bytes for Scratch::Bytes, or Write: the call-th file handed out by a Replacement or a Scratch
// refuses every write into it (as a full disk does).
void Inject(std::string_view step, int call, Fault fault);
// How often step was called since Reset.
int Calls(std::string_view step);

// Where RecoveryCopyOf puts its copies.
inline constexpr const char* kStateFolder = "/fake-state/vantoconfig";

}  // namespace vanto::file::fake
