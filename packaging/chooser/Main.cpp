// VantoConfig-chooser: the package's menu entry. It lives beside VantoConfig and
// VantoConfig-launcher and starts the one in the folder the other has an entry for.
#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QStandardPaths>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "Chooser.h"
#include "FolderScan.h"
#include "platform/ui/qt/ProgramIcon.h"
#include "platform/ui/qt/QtPlatform.h"
#include "resources/DialogTemplates.h"

namespace {

std::string NoDisplayMessage() {
  const std::string tried = vanto::ui::qt::DisplaysTried();
  return vanto::ui::qt::JapaneseLocale()
             ? "VantoConfig-chooser: ウィンドウを表示できません。Wayland にも X11 にも接続できま"
               "せん (" +
                   tried + ")。"
             : "VantoConfig-chooser: cannot show a window: neither a Wayland nor an X11 display "
               "could be opened (" +
                   tried + ").";
}

// XDG base directories: a relative XDG_STATE_HOME is invalid and ignored.
QString StateHome() {
  const QString state = qEnvironmentVariable("XDG_STATE_HOME");
  return state.startsWith(u'/') ? state : QDir::homePath() + QStringLiteral("/.local/state");
}

}  // namespace

int main(int argc, char** argv) {
  // No options but the one a game's own menu entry gives: --folder GAME_FOLDER.
  QString folder;
  if (argc == 3 && std::string_view(argv[1]) == "--folder" && *argv[2] != '\0') {
    folder = QString::fromLocal8Bit(argv[2]);
  } else if (argc != 1) {
    std::fputs("usage: VantoConfig-chooser [--folder GAME_FOLDER]\n", stderr);
    return 2;
  }
  // The chooser takes no arguments of its own; Qt gets the window systems to try.
  vanto::ui::qt::QtArguments arguments(argv[0] != nullptr ? argv[0] : "VantoConfig-chooser");
  QStringList startupToken = vanto::chooser::StartupToken();
  std::optional<QApplication> made;
  {
    const vanto::ui::qt::WindowSystemGuard guard(NoDisplayMessage());
    made.emplace(arguments.Count(), arguments.Values());
  }
  vanto::ui::qt::LoadQtTranslations(QLocale::system());
  vanto::ui::qt::PreferFaces(vanto::res::StandInFaces());
  // One name for every window of the package: WM_CLASS as VantoConfig's own, and the desktop
  // file (the Wayland app_id) of the package's menu entry.
  QCoreApplication::setApplicationName(QStringLiteral("VantoConfig"));
  QGuiApplication::setDesktopFileName(QStringLiteral(VANTO_DESKTOP_FILE_NAME));
  // The program's icon, for the chooser's windows and message boxes as for VantoConfig's.
  QApplication::setWindowIcon(vanto::ui::qt::ProgramIcon());

  const QString here = QCoreApplication::applicationDirPath();
  const std::filesystem::path home = QDir::homePath().toStdString();
  std::filesystem::path dataHome =
      QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString();
  vanto::chooser::FolderChooser chooser(
      {here + QStringLiteral("/VantoConfig"), here + QStringLiteral("/VantoConfig-launcher"),
       vanto::chooser::DefaultSearchRoots(home, dataHome), std::move(startupToken),
       StateHome() + QStringLiteral("/vantoconfig/chooser-last-folder")});
  return chooser.Run(folder);
}
