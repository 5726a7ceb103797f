// How the settings file is saved, on both builds: which way is tried in which order, when the
// document is written again as UTF-8, what is kept as "VantoConfig.xml.bak", and how a save in
// place keeps the old bytes until the new ones are on disk. The file and DOM layers do the
// platform steps; the order is decided here alone.
#pragma once

#include <filesystem>
#include <vector>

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
};

// Saves doc as the request says. True when the old bytes were kept as the backup. Raises
// CStatusError of kind SaveRefused (the file unchanged) or, when a save in place failed and the
// old bytes could not be put back, of kind RestoreFailed with the recovery copy's path.
bool SaveDocument(xml::Document& doc, const SaveRequest& request);

// At start-up, before the file is read: a save in place that was killed leaves its recovery copy.
// When the file is neither the old bytes nor the complete new document (a torn file, even one
// that parses), the copy's bytes are put back and true is returned; otherwise the copy is stale
// and goes. A copy that cannot be put back stays where it is, for the player, and the run goes on.
bool RestoreInterruptedSave(const std::filesystem::path& file);

}  // namespace vanto::settings
