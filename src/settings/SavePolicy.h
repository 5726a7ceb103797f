// How the settings file is saved, on both builds: which way is tried in which order, when the
// document is written again as UTF-8, what is kept as "VantoConfig.xml.bak", how a save in place
// keeps the old bytes until the new ones are on disk, and how the next start tells its own torn
// write from a file that another program wrote since. The file and DOM layers do the platform
// steps; the order is decided here alone.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "platform/file/BytesDigest.h"
#include "platform/xml/Dom.h"

namespace vanto::settings {

struct SaveRequest {
  std::filesystem::path file;    // the settings file as the program names it
  std::filesystem::path backup;  // where the old bytes go when keepOldAsBackup
  // The old bytes are kept as backup before the file is replaced (a file that did not load, or
  // one in an encoding that the game cannot read).
  bool keepOldAsBackup = false;
  // Written as UTF-8 from the first try, under a declaration saying so.
  bool asUtf8 = false;
  // The settings that the written file must give back.
  std::vector<xml::ExpectedText> expected;
  // What the file held when the document was built from it (none: there was no file). The file
  // must still hold it just before it is replaced, and before a write in place begins; otherwise
  // the save raises ChangedMeanwhile and nothing is written. Between that last check and the
  // replacement itself no system offers a lock that every other program honours, so another
  // program's write in that moment can still be lost.
  std::optional<file::Fingerprint> basis;
};

// Saves doc as the request says. True when the old bytes were kept as the backup. Raises
// CStatusError of kind SaveRefused (the file unchanged), ChangedMeanwhile (the file no longer
// holds the basis; nothing written) or, when a save in place failed and the old bytes could not
// be put back, RestoreFailed with the recovery copy's path.
bool SaveDocument(xml::Document& doc, const SaveRequest& request);

// For tests: runs just before the save's last check of the basis, so that a test can change the
// file in that moment. Empty: nothing.
void SetBeforeLastCheck(std::function<void()> hook);

// At start-up, before the file is read: what a save in place that was killed left behind.
struct Recovery {
  enum class Outcome {
    None,      // nothing to do: no copy, or one whose save had not begun or had got through
    Restored,  // the program's own torn write was undone: the old bytes are back
    // The file holds neither the old bytes, nor the new document, nor a mix of the two: another
    // program wrote it after the interruption, and it stays as that program left it. The copy
    // stays too until the file is known to load (DropRecovery).
    Foreign,
  };
  Outcome outcome = Outcome::None;
  std::filesystem::path copy;  // Foreign: where the old bytes are kept
};
// A copy that cannot be put back stays where it is, for the player, and the run goes on.
Recovery RestoreInterruptedSave(const std::filesystem::path& file);
// Removes what an interrupted save left for file (after a Foreign outcome whose file loads).
void DropRecovery(const std::filesystem::path& file);

}  // namespace vanto::settings
