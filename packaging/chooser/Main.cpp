// VantoConfig-chooser: the package's menu entry. It lives beside VantoConfig and
// VantoConfig-launcher and starts the one in the folder the other has an entry for.
#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QStandardPaths>

#include "Chooser.h"
#include "FolderScan.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // One name for every window of the package: WM_CLASS as VantoConfig's own, and the desktop
  // file (the Wayland app_id) of the package's menu entry.
  QCoreApplication::setApplicationName(QStringLiteral("VantoConfig"));
  QGuiApplication::setDesktopFileName(QStringLiteral(VANTO_DESKTOP_FILE_NAME));
  // The package's icon, as the desktop's icon theme has it.
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("vantoconfig")));

  const QString here = QCoreApplication::applicationDirPath();
  const std::filesystem::path home = QDir::homePath().toStdString();
  std::filesystem::path dataHome =
      QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString();
  vanto::chooser::FolderChooser chooser({here + QStringLiteral("/VantoConfig"),
                                         here + QStringLiteral("/VantoConfig-launcher"),
                                         vanto::chooser::DefaultSearchRoots(home, dataHome)});
  return chooser.Run();
}
