// The process's one Qt application object. It is made only when a window, an icon image or a
// message box first needs it, gets the program's name alone as its command line (the program's
// own arguments never reach Qt), and is destroyed by the process entry before main returns.
#pragma once

namespace vanto::ui::qt {

// Makes the application unless one exists already (a test harness may bring its own).
void EnsureApplication();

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
