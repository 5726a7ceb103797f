#include "platform/ui/qt/QtApplication.h"

#include <QApplication>
#include <array>
#include <memory>
#include <string>

namespace vanto::ui::qt {

namespace {

// QApplication keeps references to argc and argv, so they live beside it.
struct ApplicationState {
  std::string programName = "VantoConfig";
  int argc = 1;
  std::array<char*, 2> argv{};
  std::unique_ptr<QApplication> app;
};

ApplicationState& State() {
  static ApplicationState state;
  return state;
}

}  // namespace

void EnsureApplication() {
  if (QCoreApplication::instance() != nullptr) return;
  ApplicationState& state = State();
  state.argc = 1;
  state.argv = {state.programName.data(), nullptr};
  state.app = std::make_unique<QApplication>(state.argc, state.argv.data());
  // Message boxes may follow the dialog; hiding the last window must not end every later loop.
  QGuiApplication::setQuitOnLastWindowClosed(false);
  // The package's menu entry: Wayland gives every window of a program one app_id, whichever
  // per-game entry started it.
  QGuiApplication::setDesktopFileName(QStringLiteral(VANTO_DESKTOP_FILE_NAME));
}

ApplicationScope::ApplicationScope(const char* programName) {
  if (programName != nullptr && *programName != '\0') State().programName = programName;
}

ApplicationScope::~ApplicationScope() { State().app.reset(); }

}  // namespace vanto::ui::qt
