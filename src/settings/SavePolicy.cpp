#include "settings/SavePolicy.h"

#include <string>

#include "platform/StatusError.h"
#include "platform/file/SafeSave.h"

namespace vanto::settings {

namespace {

CStatusError As(const CStatusError& e, ErrorKind kind) {
  return CStatusError(e.GetStatus(), e.GetDescription(), kind);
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
  file::Remove(copy);
  throw As(failure, ErrorKind::SaveRefused);
}

// The folder takes no new file but the settings file may be written: the old program could
// save here, so the file is overwritten where it is. Only this way gives up the one-step
// replacement; the old bytes are on disk in the recovery copy until the new ones are.
void WriteInPlace(const std::filesystem::path& target, const std::string& fresh) {
  const std::string old = file::ReadBytes(target);
  const std::filesystem::path copy = file::RecoveryCopyOf(target);
  file::CreateFlushed(copy, old);  // without the copy, no old byte is overwritten
  try {
    file::Overwrite(target, fresh);
  } catch (const CStatusError& e) {
    PutBack(target, old, copy, e);
  }
  // A copy that stays is removed at the next start, when the file loads.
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

bool RestoreInterruptedSave(const std::filesystem::path& file, bool loaded) {
  try {
    const std::filesystem::path target = file::ResolveTarget(file);
    const std::filesystem::path copy = file::RecoveryCopyOf(target);
    if (!file::Exists(copy)) return false;
    if (loaded) {
      // The old bytes or the complete new document: either way the save is over.
      file::Remove(copy);
      return false;
    }
    if (!file::Exists(target)) return false;  // not a file this program overwrote
    const std::string old = file::ReadBytes(copy);
    file::Overwrite(target, old);
    if (file::ReadBytes(target) != old) return false;
    file::Remove(copy);
    return true;
  } catch (const CStatusError&) {
    return false;
  }
}

}  // namespace vanto::settings
