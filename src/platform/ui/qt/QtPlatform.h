// The window system a Qt program of the package opens: Wayland or X11, whichever the session
// offers, with the other as the fallback, and a clear ending where neither opens. Shared by
// VantoConfig and VantoConfig-chooser; it needs Qt Core alone.
#pragma once

#include <span>
#include <string>
#include <vector>

class QLocale;

namespace vanto::ui::qt {

// The window systems to try in turn, as Qt's platform list: Wayland first where the session
// announces it, X11 first otherwise. Empty where the player named one (QT_QPA_PLATFORM).
std::string PlatformList();

// The arguments a Qt application is made with: the program name and, where PlatformList() gives
// one, -platform with it. Qt keeps references to both and takes -platform out, so they live as
// long as the application.
class QtArguments {
 public:
  explicit QtArguments(const std::string& programName);
  QtArguments(const QtArguments&) = delete;
  QtArguments& operator=(const QtArguments&) = delete;

  int& Count() { return m_count; }
  char** Values() { return m_values.data(); }

 private:
  std::vector<std::string> m_strings;
  std::vector<char*> m_values;
  int m_count = 0;
};

// While one lives, Qt's failure to open any window system of its list (which Qt ends with an
// abort) ends the process instead with `message` on stderr and exit status 2. Only around the
// making of the application: that is where Qt opens the window system.
class WindowSystemGuard {
 public:
  explicit WindowSystemGuard(std::string message);
  ~WindowSystemGuard();
  WindowSystemGuard(const WindowSystemGuard&) = delete;
  WindowSystemGuard& operator=(const WindowSystemGuard&) = delete;
};

// The words of a message that says so: which displays were tried.
std::string DisplaysTried();

// Installs Qt's own translations (Debian's qt6-translations-l10n) for locale into the
// application, in place of those installed before: the texts of Qt's dialogs and buttons, and of
// the edit fields' own menu, then follow the player's language. False where none is installed
// for it (English, Qt's own).
bool LoadQtTranslations(const QLocale& locale);

// The application's font (message boxes, the chooser's window) in the first of faces that is
// installed, else the desktop's, at the size the desktop gives: under a Japanese locale,
// fontconfig's sans-serif can be a face with fixed-pitch Latin (VL Gothic).
void PreferFaces(std::span<const char16_t* const> faces);

// Whether messages are Japanese: LC_MESSAGES as the C library resolves it (LC_ALL, then
// LC_MESSAGES, then LANG) names a ja_* locale.
bool JapaneseLocale();

}  // namespace vanto::ui::qt
