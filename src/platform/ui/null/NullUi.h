// The null window backend: the framework of Framework.h with no window system at all, as SDL's
// dummy video driver is. Dialogs are built from their templates as records of their controls,
// the player is a function of the test's, and every message box is recorded instead of shown.
// For tests of the program's own logic (its endings: exit status, message, icon) that need no
// display, no Qt and no Wine. Never linked into the program.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Framework.h"

namespace vanto::ui::null {

// A message box as the program asked for it.
struct Shown {
  std::u16string text;
  std::u16string caption;
  MessageIcon icon;
  bool owned;  // by a window that still existed
};

// What the player does in a dialog once it is initialised: it may change controls through the
// dialog's wrappers (and Press a button or Select an entry, which send the notifications a
// window system would), and returns how the dialog ends (IDOK, IDCANCEL).
using Player = std::function<int(CDialog&)>;

struct Session {
  Player player;                // none: the dialog ends with IDCANCEL
  bool windowFails = false;     // DoModal gives -1, as when the window cannot be made
  int monitors = 1;             // GetSystemMetrics(SM_CMONITORS)
  std::vector<Shown> messages;  // every ShowMessage, in order
  std::vector<int> dialogsRun;  // the template id of every DoModal that made a window
};

// The one session of the process; tests reset it between cases.
Session& TheSession();

// A click on a push button or check box (a check box toggles first): BN_CLICKED to the dialog.
void Press(CDialog& dialog, int id);
// A new selection in a combo box: CBN_SELCHANGE to the dialog.
void Select(CDialog& dialog, int id, int index);

}  // namespace vanto::ui::null
