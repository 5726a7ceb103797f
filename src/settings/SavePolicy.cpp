#include "settings/SavePolicy.h"

#include <cstdint>
#include <string>

#include "platform/StatusError.h"
#include "platform/file/SafeSave.h"

namespace vanto::settings {

namespace {

CStatusError As(const CStatusError& e, ErrorKind kind) {
  return CStatusError(e.GetStatus(), e.GetDescription(), kind);
}

// What a save in place notes beside its recovery copy before it overwrites the file: the length
// and digest (64-bit FNV-1a) of the new document, so that the next start can tell the complete
// new document from a torn file, even one that happens to parse.
std::string DigestOf(const std::string& bytes) {
  std::uint64_t digest = 0xcbf29ce484222325u;
  for (const char c : bytes) {
    digest ^= static_cast<unsigned char>(c);
    digest *= 0x100000001b3u;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string record = "length " + std::to_string(bytes.size()) + "\nfnv1a64 ";
  for (int shift = 60; shift >= 0; shift -= 4) record += kHex[(digest >> shift) & 0xF];
  return record + "\n";
}

std::filesystem::path NoteOf(const std::filesystem::path& copy) {
  std::filesystem::path note = copy;
  note += ".new";
  return note;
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
                          const std::filesystem::path& copy, const CStatusError& failure) {
  bool restored = false;
  try {
    file::Overwrite(target, old);
    restored = file::ReadBytes(target) == old;
  } catch (const CStatusError&) {
    restored = false;
  }
  if (!restored) {
    throw As(failure, ErrorKind::RestoreFailed).KeptAt(copy.u16string());
  }
  file::Remove(NoteOf(copy));
  file::Remove(copy);
  throw As(failure, ErrorKind::SaveRefused);
}

// The folder takes no new file but the settings file may be written: the old program could
// save here, so the file is overwritten where it is. Only this way gives up the one-step
// replacement; the old bytes are on disk in the recovery copy, and the new document's digest in
// the note beside it, before the first byte of the file is overwritten.
void WriteInPlace(const std::filesystem::path& target, const std::string& fresh) {
  const std::string old = file::ReadBytes(target);
  const std::filesystem::path copy = file::RecoveryCopyOf(target);
  file::CreateFlushed(copy, old);  // without the copy, no old byte is overwritten
  try {
    file::CreateFlushed(NoteOf(copy), DigestOf(fresh));
  } catch (const CStatusError&) {
    file::Remove(copy);
    throw;
  }
  try {
    file::Overwrite(target, fresh);
  } catch (const CStatusError& e) {
    PutBack(target, old, copy, e);
  }
  // The note goes first: a copy without its note is one whose file was never overwritten.
  file::Remove(NoteOf(copy));
  file::Remove(copy);
}

}  // namespace

bool SaveDocument(xml::Document& doc, const SaveRequest& request) {
  const std::filesystem::path target = file::ResolveTarget(request.file);
  file::CheckWritable(target);
  const bool keepOld = request.keepOldAsBackup && file::Exists(target);

  // 1. A temporary file beside the settings file, written and read back, which then replaces the
  //    file in one step. The backup is made only once the new document is known to be good.
  if (const auto replacement = file::ReplacementBeside(target)) {
    WriteAndCheck(doc, replacement->File(), request.asUtf8, request.expected);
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
  WriteInPlace(target, fresh);
  return keepOld;
}

bool RestoreInterruptedSave(const std::filesystem::path& file) {
  try {
    const std::filesystem::path target = file::ResolveTarget(file);
    const std::filesystem::path copy = file::RecoveryCopyOf(target);
    if (!file::Exists(copy)) return false;
    const std::filesystem::path note = NoteOf(copy);
    if (!file::Exists(note)) {
      // Killed before the note was complete: no byte of the file was overwritten yet.
      file::Remove(copy);
      return false;
    }
    if (!file::Exists(target)) return false;  // gone since: the copy stays for the player
    const std::string now = file::ReadBytes(target);
    const std::string old = file::ReadBytes(copy);
    if (now == old || DigestOf(now) == file::ReadBytes(note)) {
      // The old bytes, or the complete new document: the save is over either way.
      file::Remove(note);
      file::Remove(copy);
      return false;
    }
    file::Overwrite(target, old);
    if (file::ReadBytes(target) != old) return false;
    file::Remove(note);
    file::Remove(copy);
    return true;
  } catch (const CStatusError&) {
    return false;
  }
}

}  // namespace vanto::settings
