#include "platform/ui/qt/QtApplication.h"
//
#include <sys/stat.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLocale>
#include <QStyle>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "platform/ui/qt/DialogWindow.h"
#include "platform/ui/qt/QtPlatform.h"
#include "resources/DialogTemplates.h"

namespace vanto::ui::qt {

namespace {

// An address that no bus answers, at once: a path below a file that is no folder.
constexpr char kNoSessionBus[] = "unix:path=/dev/null/no-session-bus";
// A teardown's worth of memory, asked for before Qt's teardown runs.
constexpr std::size_t kTeardownProbe = std::size_t{1} << 20;

// QApplication keeps references to argc and argv, so they live beside it.
struct ApplicationState {
  std::string programName = "VantoConfig";
  std::optional<QtArguments> arguments;
  std::unique_ptr<QApplication> app;
};

ApplicationState& State() {
  static ApplicationState state;
  return state;
}

// Destroys the application. With no memory left it is left to the process's end instead:
// Qt's teardown allocates, and an exit that cannot tear it down must still give its status.
void DestroyApplication() {
  ApplicationState& state = State();
  if (!state.app) return;
  void* probe = ::operator new(kTeardownProbe, std::nothrow);
  if (probe == nullptr) {
    static_cast<void>(state.app.release());
    return;
  }
  ::operator delete(probe);
  state.app.reset();
}

bool HasEnv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

std::string NoDisplayMessage() {
  const std::string tried = DisplaysTried();
  return JapaneseLocale()
             ? "VantoConfig: 設定ダイアログを表示できませんでした。Wayland にも X11 にも接続"
               "できません (" +
                   tried + ")。"
             : "VantoConfig: the settings dialog could not be shown: neither a Wayland nor an "
               "X11 display could be opened (" +
                   tried + ").";
}

void PrepareSessionBus() {
  if (HasEnv("DBUS_SESSION_BUS_ADDRESS")) return;
  // libdbus's own default before autolaunching: the user's bus in the runtime folder.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime) {
    struct stat bus {};
    if (::stat((std::string(runtime) + "/bus").c_str(), &bus) == 0 && S_ISSOCK(bus.st_mode)) {
      return;
    }
  }
  ::setenv("DBUS_SESSION_BUS_ADDRESS", kNoSessionBus, 1);
}

void StartApplication() {
  if (HasEnv("DISPLAY") || HasEnv("WAYLAND_DISPLAY") || HasEnv("QT_QPA_PLATFORM")) {
    EnsureApplication();
    // What the first window needs and is slow to find the first time, found while the query
    // runs: the dialog's font (fontconfig's set-up, the faces and their fallbacks), the style.
    static_cast<void>(QFontMetrics(TemplateFont(res::ConfigDialogTemplate())).height());
    static_cast<void>(QApplication::style());
  }
}

void EnsureApplication() {
  if (QCoreApplication::instance() != nullptr) return;
  ApplicationState& state = State();
  state.arguments.emplace(state.programName);
  {
    const WindowSystemGuard guard(NoDisplayMessage());
    state.app = std::make_unique<QApplication>(state.arguments->Count(), state.arguments->Values());
  }
  LoadQtTranslations(QLocale::system());
  // Message boxes in a proportional Japanese face, as the dialogs are.
  PreferFaces(res::StandInFaces());
  // Registered after Qt's statics of the start are made, so that exit() runs it before theirs.
  static const bool destroyedAtExit = std::atexit(&DestroyApplication) == 0;
  static_cast<void>(destroyedAtExit);
  // Message boxes may follow the dialog; hiding the last window must not end every later loop.
  QGuiApplication::setQuitOnLastWindowClosed(false);
  // The package's menu entry: Wayland gives every window of a program one app_id, whichever
  // per-game entry started it.
  QGuiApplication::setDesktopFileName(QStringLiteral(VANTO_DESKTOP_FILE_NAME));
}

ApplicationScope::ApplicationScope(const char* programName) {
  if (programName != nullptr && *programName != '\0') State().programName = programName;
}

ApplicationScope::~ApplicationScope() { DestroyApplication(); }

}  // namespace vanto::ui::qt
