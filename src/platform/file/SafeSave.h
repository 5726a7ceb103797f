// Replacing the settings file without ever tearing it. Backends: posix/ and win32/.
//
// Every function here that fails throws vanto::CStatusError of kind SaveRefused, with the
// system's own error text, after undoing what it did: the old file stays byte for byte and no
// temporary file is left behind.
#pragma once

#include <filesystem>
#include <functional>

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

// Writes the new content through write(temporary) into a temporary file created exclusively in
// target's folder, flushes it, gives it target's permission bits (and owner and group where the
// process may), and replaces target with it in one step, then flushes the folder. When no new
// file may be made in the folder but target itself is writable, write(target) writes in place.
void ReplaceWith(const std::filesystem::path& target,
                 const std::function<void(const std::filesystem::path&)>& write);

}  // namespace vanto::file
