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

// The exact texts the player reads: Japanese under a ja_* locale (LC_ALL, LC_MESSAGES, LANG,
// as VantoConfig-launcher's), English otherwise.
struct Texts {
  const char* prompt;
  const char* otherFolder;
  const char* nothingFound;
  const char* createQuestion;
  const char* noAdapter;
  const char* folderGone;  // %1: the folder
  const char* chooseAgain;
  const char* removeEntry;
  const char* notStarted;
  const char* killed;  // %1: the signal's number, %2: its name
  const char* entryNotWritten;
  const char* entryNotRemoved;
  const char* cancel;
  const char* yes;
  const char* no;
};

inline constexpr Texts kJapanese{
    "ゲームのフォルダ（VantoConfig.xml のあるフォルダ）を選んでください。",
    "別のフォルダを選ぶ…",
    "次のフォルダにはゲームのフォルダが見つかりませんでした:",
    "このフォルダには VantoConfig.xml がありません。このフォルダで新しく作りますか？",
    "表示アダプタが見つからないため、設定プログラムを開始できませんでした。",
    "ゲームのフォルダがありません。移動または削除されたようです。\n%1",
    "別のフォルダを選ぶ…",
    "メニュー項目を削除",
    "設定プログラムを開始できませんでした。",
    "設定プログラムが異常終了しました (シグナル %1: %2)。",
    "メニュー項目を書き込めませんでした。",
    "メニュー項目を削除できませんでした。",
    "キャンセル",
    "はい",
    "いいえ",
};

inline constexpr Texts kEnglish{
    "Choose the game's folder (the folder with VantoConfig.xml).",
    "Another folder…",
    "No game folder was found in these folders:",
    "This folder has no VantoConfig.xml. Create a new one in this folder?",
    "The settings program could not start: no display adapter was found.",
    "The game's folder is gone; it seems to have been moved or deleted.\n%1",
    "Choose another folder…",
    "Remove the menu entry",
    "The settings program could not be started.",
    "The settings program ended abnormally (signal %1: %2).",
    "The menu entry could not be written.",
    "The menu entry could not be removed.",
    "Cancel",
    "Yes",
    "No",
};

// The texts of the player's language, looked up at each use.
const Texts& Words();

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
