#include "settings/SavePolicy.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/StatusError.h"
#include "platform/file/SafeSave.h"

namespace vanto::settings {

namespace {

CStatusError As(const CStatusError& e, ErrorKind kind) {
  return CStatusError(e.GetStatus(), e.GetDescription(), kind);
}

std::function<void()>& BeforeLastCheck() {
  static std::function<void()> hook;
  return hook;
}

file::Fingerprint FingerprintOfBytes(const std::string& bytes) {
  file::BytesDigest digest;
  digest.Add(bytes.data(), bytes.size());
  return digest.Result();
}

// Raises ChangedMeanwhile unless the file holds what the document was built on.
void CheckBasis(const std::filesystem::path& target, const SaveRequest& request) {
  if (BeforeLastCheck()) BeforeLastCheck()();
  if (file::FingerprintOf(target) != request.basis) {
    throw CStatusError(kChangedUnreadable, {}, ErrorKind::ChangedMeanwhile);
  }
}

// What a save in place leaves beside the recovery copy of the old bytes while it overwrites the
// file: the new document itself, and a note naming the file by its full path and identity, so
// that the next start recognises its own write exactly and never "restores" a file that was
// moved, reinstalled or rewritten since. Written in this order before the overwrite; the note,
// last written and first removed, says that the overwrite may have begun.
struct RecoveryFiles {
  std::filesystem::path copy, fresh, note;
  explicit RecoveryFiles(const std::filesystem::path& target)
      : copy(file::RecoveryCopyOf(target)), fresh(copy), note(copy) {
    fresh += ".new";
    note += ".note";
  }
  void RemoveAll() const {
    file::Remove(note);
    file::Remove(fresh);
    file::Remove(copy);
  }
};

constexpr char kNoteEnd[] = "end\n";

std::string NoteFor(const std::filesystem::path& target) {
  std::error_code failed;
  const std::u8string full =
      std::filesystem::absolute(target, failed).lexically_normal().u8string();
  return "path " + std::string(full.begin(), full.end()) + "\nidentity " +
         file::IdentityOf(target) + "\n" + kNoteEnd;
}

// True when now can be what a write of fresh over old from offset 0, cut to fresh's length at
// the end, left when it stopped: each byte is the old or the new one at its place, and the
// length lies between the two (a kill tears a prefix; a power loss may keep any pages).
bool TornBetween(const std::string& now, const std::string& old, const std::string& fresh) {
  const std::size_t shorter = std::min(old.size(), fresh.size());
  const std::size_t longer = std::max(old.size(), fresh.size());
  if (now.size() < shorter || now.size() > longer) return false;
  for (std::size_t i = 0; i < now.size(); ++i) {
    const bool asOld = i < old.size() && now[i] == old[i];
    const bool asNew = i < fresh.size() && now[i] == fresh[i];
    if (!asOld && !asNew) return false;
  }
  return true;
}

// Writes doc into out and reads it back. A file written in the kept encoding that does not read
// back as written, or a document that the encoding cannot write, is written again as UTF-8. A
// failing system call on the file says nothing about the encoding and ends the save, as does
// memory running out.
void WriteAndCheck(xml::Document& doc, const file::OpenFile& out, bool asUtf8,
                   const std::vector<xml::ExpectedText>& expected) {
  std::u16string reason;
  try {
    if (!asUtf8 && xml::SaveAndReadBack(doc, out, xml::SaveEncoding::AsLoaded, expected, reason)) {
      return;
    }
  } catch (const CStatusError& e) {
    if (e.GetKind() == ErrorKind::Io || e.GetStatus() == kOutOfMemory) {
      throw As(e, ErrorKind::SaveRefused);
    }
    // the encoding cannot write this document: as UTF-8 below
  }
  try {
    if (xml::SaveAndReadBack(doc, out, xml::SaveEncoding::Utf8, expected, reason)) return;
  } catch (const CStatusError& e) {
    throw As(e, ErrorKind::SaveRefused);
  }
  throw CStatusError(kWrittenFileUnreadable,
                     u"The written file did not read back as written (" + reason + u")",
                     ErrorKind::SaveRefused);
}

// Puts old back into target after a failed overwrite, and makes sure it is there. The failure
// that started it is raised as a refused save, or as RestoreFailed when the old bytes could not
// be put back: then they are in the recovery copy, which stays.
[[noreturn]] void PutBack(const std::filesystem::path& target, const std::string& old,
                          const RecoveryFiles& recovery, const CStatusError& failure) {
  bool restored = false;
  try {
    file::Overwrite(target, old);
    restored = file::ReadBytes(target) == old;
  } catch (const CStatusError&) {
    restored = false;
  }
  if (!restored) {
    throw As(failure, ErrorKind::RestoreFailed).KeptAt(recovery.copy.u16string());
  }
  recovery.RemoveAll();
  throw As(failure, ErrorKind::SaveRefused);
}

// The folder takes no new file but the settings file may be written: the old program could
// save here, so the file is overwritten where it is. Only this way gives up the one-step
// replacement; the old bytes, the new document and the note are on disk before the first byte
// of the file is overwritten.
void WriteInPlace(const std::filesystem::path& target, const std::string& fresh,
                  const SaveRequest& request) {
  if (BeforeLastCheck()) BeforeLastCheck()();
  const std::string old = file::ReadBytes(target);
  if (FingerprintOfBytes(old) != request.basis) {
    throw CStatusError(kChangedUnreadable, {}, ErrorKind::ChangedMeanwhile);
  }
  const RecoveryFiles recovery(target);
  file::CreateFlushed(recovery.copy, old);  // without the copy, no old byte is overwritten
  try {
    file::CreateFlushed(recovery.fresh, fresh);
    file::CreateFlushed(recovery.note, NoteFor(target));
  } catch (const CStatusError&) {
    recovery.RemoveAll();
    throw;
  }
  try {
    file::Overwrite(target, fresh);
  } catch (const CStatusError& e) {
    PutBack(target, old, recovery, e);
  }
  recovery.RemoveAll();
}

}  // namespace

void SetBeforeLastCheck(std::function<void()> hook) { BeforeLastCheck() = std::move(hook); }

bool SaveDocument(xml::Document& doc, const SaveRequest& request) {
  const std::filesystem::path target = file::ResolveTarget(request.file);
  file::CheckWritable(target);
  const bool keepOld = request.keepOldAsBackup && file::Exists(target);

  // 1. A temporary file beside the settings file, written and read back, which then replaces the
  //    file in one step. The backup is made only once the new document is known to be good.
  if (const auto replacement = file::ReplacementBeside(target)) {
    WriteAndCheck(doc, replacement->File(), request.asUtf8, request.expected);
    CheckBasis(target, request);
    if (keepOld) file::KeepCopy(target, request.backup);
    replacement->Commit();
    return keepOld;
  }

  // 2. In place, for a folder that takes no new file: the document is written and read back in
  //    memory first, so that nothing reaches the settings file before it is known to be good.
  if (!file::Exists(target)) {
    throw CStatusError(kAccessDenied, u"No new file may be made in the folder.",
                       ErrorKind::SaveRefused);
  }
  const auto scratch = file::ScratchInMemory();
  WriteAndCheck(doc, scratch->File(), request.asUtf8, request.expected);
  const std::string fresh = scratch->Bytes();
  // The backup needs a new file in the folder too: without it, nothing is saved.
  if (keepOld) file::KeepCopy(target, request.backup);
  WriteInPlace(target, fresh, request);
  return keepOld;
}

Recovery RestoreInterruptedSave(const std::filesystem::path& file) {
  try {
    const std::filesystem::path target = file::ResolveTarget(file);
    const RecoveryFiles recovery(target);
    if (!file::Exists(recovery.copy)) {
      // The copy is made first and removed last: a note or new document without it is what a
      // clean-up that could not remove them left, and would refuse the next save in place.
      if (file::Exists(recovery.note) || file::Exists(recovery.fresh)) recovery.RemoveAll();
      return {};
    }
    const std::string note = file::Exists(recovery.note) ? file::ReadBytes(recovery.note) : "";
    if (note.size() < sizeof kNoteEnd - 1 ||
        note.compare(note.size() - (sizeof kNoteEnd - 1), std::string::npos, kNoteEnd) != 0) {
      // Killed before the note was complete: no byte of the file was overwritten yet.
      recovery.RemoveAll();
      return {};
    }
    if (!file::Exists(target)) return {};  // gone since: the copy stays for the player
    const std::string now = file::ReadBytes(target);
    const std::string old = file::ReadBytes(recovery.copy);
    const std::string fresh = file::ReadBytes(recovery.fresh);
    if (note == NoteFor(target)) {
      if (now == old || now == fresh) {
        // Nothing was overwritten, or the save got through.
        recovery.RemoveAll();
        return {};
      }
      if (TornBetween(now, old, fresh)) {
        file::Overwrite(target, old);
        if (file::ReadBytes(target) != old) return {};
        recovery.RemoveAll();
        return {Recovery::Outcome::Restored, {}};
      }
    }
    // Written since by another program, or another file in the place of the one the save had
    // (a folder moved or installed anew): it is never overwritten with the copy.
    return {Recovery::Outcome::Foreign, recovery.copy};
  } catch (const CStatusError&) {
    return {};
  }
}

void DropRecovery(const std::filesystem::path& file) {
  try {
    RecoveryFiles(file::ResolveTarget(file)).RemoveAll();
  } catch (const CStatusError&) {
  }
}

}  // namespace vanto::settings
