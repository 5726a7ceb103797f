// The program behind the package's one menu entry: it finds the game's folder (the folders that
// already have an entry of VantoConfig-launcher, or one the player picks) and starts VantoConfig
// there, the only way VantoConfig ever learns which settings file to work on.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <vector>

#include "FolderScan.h"

class QListWidget;

namespace vanto::chooser {

// The exact texts the player reads.
inline constexpr const char* kPrompt =
    "ゲームのフォルダ（VantoConfig.xml のあるフォルダ）を選んでください。";
inline constexpr const char* kOtherFolder = "別のフォルダを選ぶ…";
inline constexpr const char* kNothingFound =
    "次のフォルダにはゲームのフォルダが見つかりませんでした:";
inline constexpr const char* kCreateQuestion =
    "このフォルダには VantoConfig.xml がありません。このフォルダで新しく作りますか？";
inline constexpr const char* kNoAdapter =
    "表示アダプタが見つからないため、設定プログラムを開始できませんでした。";
inline constexpr const char* kFolderGone =
    "ゲームのフォルダがありません。移動または削除されたようです。\n%1";
inline constexpr const char* kChooseAgain = "別のフォルダを選ぶ…";
inline constexpr const char* kRemoveEntry = "メニュー項目を削除";
inline constexpr const char* kNotStarted = "設定プログラムを開始できませんでした。";
inline constexpr const char* kKilled = "設定プログラムが異常終了しました (シグナル %1: %2)。";

struct KnownFolder {
  QString folder;
  QString entry;  // its desktop entry
};

// A folder as the list shows it to a player: the game's folder name, the store or launcher
// whose folder it is in (Steam, Proton, Lutris, Heroic, Bottles, Wine), and the path with ~ for
// home, e.g. "Talverin (Steam) — ~/.local/share/Steam/steamapps/common/Talverin".
QString DescribeFolder(const QString& folder, const QString& home);

// Decoding of VantoConfig-launcher's own output and entries.
QString UnescapeDesktopString(const QString& value);
std::vector<KnownFolder> ParseList(const QString& listOutput);
// The NAME=VALUE assignments that an entry's Exec hands to env(1) before the program.
QStringList EntryEnvironment(const QString& desktopEntry);

// The list of folders to choose from; the last row opens a folder dialog.
class ChooserDialog final : public QDialog {
  Q_OBJECT
 public:
  // searched: the folders the scan went through, named when it found nothing.
  // preselected: the row chosen at first (the folder last started), else the first.
  ChooserDialog(const QStringList& known, const QStringList& found,
                const QStringList& searched = {}, const QString& preselected = {},
                QWidget* parent = nullptr);
  // The chosen row's folder, or an empty string for "another folder".
  QString ChosenFolder() const;
  QListWidget* List() const { return m_list; }

 private:
  QListWidget* m_list;
};

struct ChooserSetup {
  QString program;   // VantoConfig
  QString launcher;  // VantoConfig-launcher
  std::vector<SearchRoot> searchRoots;
  // NAME=VALUE for VantoConfig beside the entry's own: the desktop's start-up token, as the
  // chooser was started with it.
  QStringList startupEnvironment = {};
  // Where the folder last started is kept, to be preselected next time; none when empty.
  QString lastFolderFile = {};
};

// The desktop's start-up token (DESKTOP_STARTUP_ID, XDG_ACTIVATION_TOKEN) as NAME=VALUE, read
// before the application is made: Qt releases that use it take it out of the process's
// environment as their first window shows, and the window it is meant for is VantoConfig's.
QStringList StartupToken();

class FolderChooser {
 public:
  explicit FolderChooser(ChooserSetup setup) : m_setup(std::move(setup)) {}
  // The chooser's exit status: VantoConfig's, 0 when the player cancels, 2 when it did not run.
  // With a folder (a game's own menu entry), VantoConfig starts there, in the environment the
  // chooser has; a folder that is gone asks to choose another or to remove the entry.
  int Run(const QString& folder = {});

 private:
  int Ask();
  int FolderGone(const QString& folder);
  std::vector<KnownFolder> KnownFolders() const;
  void RewriteOldEntries(const std::vector<KnownFolder>& known) const;
  bool WriteEntry(const QString& folder) const;
  void RememberLast(const QString& folder) const;
  int Start(const QString& folder, const QStringList& environment) const;

  ChooserSetup m_setup;
};

}  // namespace vanto::chooser
