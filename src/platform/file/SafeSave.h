// Replacing the settings file without ever tearing it. Backends: posix/ and win32/.
//
// Every function here that fails throws vanto::CStatusError of kind SaveRefused, with the
// system's own error text, after undoing what it did: the old file stays byte for byte and no
// temporary file is left behind.
#pragma once

#include <filesystem>
#include <functional>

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

// Copies source's bytes to copy, replacing an older copy, atomically like ReplaceWith.
void KeepCopy(const std::filesystem::path& source, const std::filesystem::path& copy);

// What ReplaceWith hands its writer: an empty file, open for reading and writing, at offset 0.
// The writer may write, read back, and write again from the start; it never closes the file.
using Writer = std::function<void(const OpenFile& file)>;

// Replaces target with what write puts into a new temporary file in target's folder: the file
// is written, given target's permission bits (and owner and group where the process may),
// flushed, and then replaces target in one step, and the folder is flushed. A save that is
// killed leaves nothing behind that the next save does not remove: each save first removes the
// leftovers of the temporary files of target ("<target>.tmp-XXXXXX") that no running save holds.
// When no new file may be made in the folder but target itself is writable, the writer writes
// target in place.
void ReplaceWith(const std::filesystem::path& target, const Writer& write);

}  // namespace vanto::file
