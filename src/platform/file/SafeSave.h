// The platform steps of saving the settings file: a temporary file that replaces the target in
// one step, a scratch file in memory, and the steps of a save in place with its recovery copy.
// Which of them a save takes, and in which order, is the caller's (settings/SavePolicy.cpp).
// Backends: posix/ and win32/.
//
// Every function here that fails throws vanto::CStatusError of kind SaveRefused with the system's
// own error text, after undoing what it did itself.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file/BytesDigest.h"
#include "platform/file/OpenFile.h"

namespace vanto::file {

// The file that a save must replace: file itself, or the final target when file is a symbolic
// link (a loop of links is an error). A missing file resolves to itself.
std::filesystem::path ResolveTarget(const std::filesystem::path& file);

// True when target exists (a link to nothing does not).
bool Exists(const std::filesystem::path& target);

// Refuses an existing target that the user may not write (permission bits, the read-only
// attribute), as a direct write would, although a rename could replace it.
void CheckWritable(const std::filesystem::path& target);

// Copies source's bytes to copy, replacing an older copy in one step.
void KeepCopy(const std::filesystem::path& source, const std::filesystem::path& copy);

// A new, empty file that is to take a target's place. Until Commit it has no name that a killed
// process would leave behind where the system allows (an unnamed file on Linux, a delete-pending
// one on Windows), else a name of the temporary pattern (TempNames.h) that the next save removes.
// Destroyed without Commit, it goes and the target stays as it was.
class Replacement {
 public:
  virtual ~Replacement() = default;
  // The file, open for reading and writing, for the DOM to write into and read back.
  virtual OpenFile File() const = 0;
  // Gives the file the target's permission bits, owner and group (where the process may) or
  // attributes, flushes it, and puts it in the target's place in one step; the folder is
  // flushed. On failure the target is unchanged.
  virtual void Commit() = 0;
};

// A Replacement in target's folder, after removing the leftovers of killed saves of target that
// no running save holds. Null when the folder takes no new file (no right to make one, a
// read-only or immutable folder); any other failure throws.
std::unique_ptr<Replacement> ReplacementBeside(const std::filesystem::path& target);

// A file held in memory only (memfd on Linux, a memory stream on Windows), for writing and
// reading a document back away from the settings file.
class Scratch {
 public:
  virtual ~Scratch() = default;
  virtual OpenFile File() const = 0;
  // Everything written into it.
  virtual std::string Bytes() const = 0;
};
std::unique_ptr<Scratch> ScratchInMemory();

// The name of the game's file name in the current folder as the game opens it: on Linux the
// entry that Wine finds (WineNames.h: the exact name, else one in another case), on Windows the
// name itself.
std::filesystem::path GameFileName(std::string_view name);

// True when the current folder is the Windows folder or its system folder (by identity, not
// their subfolders), where a program lands that Wine or a launcher could not start in the
// game's folder. Always false on Linux.
bool InWindowsFolder();

// The whole content of an existing regular file, read no further than its size when opened.
// Every read and write of the settings file opens it so that a FIFO or a device cannot make it
// wait, and raises NotRegularFile for anything but a regular file (or a link to one).
std::string ReadBytes(const std::filesystem::path& file);

// What the file holds now: none when there is no file of that name; raises NotRegularFile as
// ReadBytes does, and SaveRefused with the system's text when it cannot be read.
std::optional<Fingerprint> FingerprintOf(const std::filesystem::path& file);

// The file's identity (device and inode; volume serial and file index), as text for the
// recovery note; empty when it cannot be had.
std::string IdentityOf(const std::filesystem::path& file);

// Overwrites the existing file with bytes: one write from offset 0 (never truncated first), then
// cut to their length and flushed to disk. A failure may leave the file torn; the caller puts the
// old bytes back the same way.
void Overwrite(const std::filesystem::path& file, const std::string& bytes);

// Where a save in place keeps the old bytes of target while it overwrites it: a file outside the
// game folder ($XDG_STATE_HOME/vantoconfig/, %LOCALAPPDATA%\VantoConfig\), named for target's
// full path. Only the name: nothing is made here.
std::filesystem::path RecoveryCopyOf(const std::filesystem::path& target);

// Makes file, which must not exist yet, with bytes, flushed to disk, making its missing folders
// (the recovery copy: an earlier one that is still there refuses it).
void CreateFlushed(const std::filesystem::path& file, const std::string& bytes);

// Deletes file; false when it could not (it may be gone already).
bool Remove(const std::filesystem::path& file);

}  // namespace vanto::file
