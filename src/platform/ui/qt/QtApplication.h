// The process's one Qt application object. The process entry makes it at the start, while the
// adapter query runs, where a display is named; otherwise a window, an icon image or a message
// box makes it when it first needs one. It gets the program's name as its command line, and
// the window systems to try where the player named none (the program's own arguments never
// reach Qt), and is destroyed before main returns or, on exit(), before Qt's own statics are.
// Where no window system opens, the process ends with exit status 2 and NoDisplayMessage() on
// stderr, as a dialog that could not be shown.
#pragma once

#include <string>

namespace vanto::ui::qt {

std::string NoDisplayMessage();

// Makes the application unless one exists already (a test harness may bring its own).
void EnsureApplication();

// The process entry's start of the window system, beside the adapter query and before any
// thread: with no session bus to reach, Qt is told there is none, so that its D-Bus library
// does not fork the process to launch one (later, a large document's pages would each be
// copied on the next write); then the application is made where a display is named.
void PrepareSessionBus();
void StartApplication();

// Held by main for its whole length: names the program and, on the way out, destroys the
// application if one was made.
class ApplicationScope {
 public:
  explicit ApplicationScope(const char* programName);
  ~ApplicationScope();
  ApplicationScope(const ApplicationScope&) = delete;
  ApplicationScope& operator=(const ApplicationScope&) = delete;
};

}  // namespace vanto::ui::qt
