/*
 * Lets the player pick the game folder in which the settings program is started, and keeps the
 * menu entries of such folders through an external launcher program. Run starts a given folder at
 * once and goes to Ask when none is given, or to FolderGone when it no longer exists. Ask merges
 * the launcher's list with a scan of the disk, shows a ChooserDialog unless there is exactly one
 * known folder and nothing else, and ends in Start. Start's result is the program's own exit
 * status, or 2 when it could not be started or was killed; cancelling gives 0. The setup in
 * m_setup is shared by all these steps.
 */
#include "Chooser.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "FolderScan.h"
#include "platform/file/WineNames.h"
#include "platform/ui/qt/QtPlatform.h"

namespace vanto::chooser {

namespace {

const QString kTitle = QStringLiteral("TALVERIN Config");
// Set on the rows that stand for a folder; the last row, for another folder, goes without it, and
// ChosenFolder's empty result for that row is how Ask knows to open the file dialog.
constexpr int kFolderRole = Qt::UserRole;

// The settings file in any case, as VantoConfig (and the game under Wine) finds it.
bool HoldsSettings(const QString& folder) {
  // The lookup yields the name as it is spelled on disk, so the path built from it opens on a
  // case-sensitive file system. The isFile test then turns away a directory of that name.
  const std::filesystem::path path = folder.toStdString();
  const auto name = file::FindEntryAsWine(path, "VantoConfig.xml");
  return name && QFileInfo(QString::fromStdString((path / *name).string())).isFile();
}

void Warn(const QString& text) {
  QMessageBox box(QMessageBox::Warning, kTitle, text, QMessageBox::Ok);
  box.exec();
}

// Exec's quoting: arguments split at spaces outside double quotes; inside them a backslash
// takes the next character literally; %% stands for %.
QStringList SplitExec(const QString& exec) {
  // Example: env A=1 "/opt/my game/run" gives the three arguments env, A=1 and /opt/my game/run.
  // Expects text that UnescapeDesktopString has already treated, since a desktop entry escapes
  // strings once more on top of this quoting.
  QStringList args;
  QString current;
  bool quoted = false;
  // Tells an empty quoted argument from a mere run of spaces: a "" b gives three arguments, while
  // a and b with two spaces between them give two.
  bool inArgument = false;
  for (qsizetype i = 0; i < exec.size(); ++i) {
    const QChar c = exec[i];
    if (quoted) {
      if (c == u'\\' && i + 1 < exec.size()) {
        current += exec[++i];
      } else if (c == u'"') {
        quoted = false;
      } else {
        current += c;
      }
    } else if (c == u' ') {
      if (inArgument) args << current;
      current.clear();
      inArgument = false;
    } else {
      inArgument = true;
      if (c == u'"') {
        quoted = true;
      } else {
        current += c;
      }
    }
  }
  // The last argument has no space after it to end it. An unclosed quote ends here too, with what
  // was gathered so far.
  if (inArgument) args << current;
  // Done after the split, on finished arguments: 100%% becomes 100%.
  for (QString& arg : args) arg.replace(QStringLiteral("%%"), QStringLiteral("%"));
  return args;
}

}  // namespace

// Undoes the desktop entry's string escapes in one pass, so that a character produced by one
// escape is never read as the start of another: two backslashes followed by n give one backslash
// and an n, not a line break. A backslash before an unlisted character is dropped, and one at the
// very end is kept.
QString UnescapeDesktopString(const QString& value) {
  QString out;
  for (qsizetype i = 0; i < value.size(); ++i) {
    if (value[i] != u'\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    switch (value[++i].unicode()) {
      case 's':
        out += u' ';
        break;
      case 'n':
        out += u'\n';
        break;
      case 't':
        out += u'\t';
        break;
      case 'r':
        out += u'\r';
        break;
      default:
        out += value[i];
        break;
    }
  }
  return out;
}

// Reads one folder per line, two fields parted by a tab. Splitting comes before unescaping, so a
// tab or line break inside a path, written as an escape, cannot be taken for a separator. Lines
// without exactly two fields are skipped. The fields fill KnownFolder by position, so their order
// must match its members.
std::vector<KnownFolder> ParseList(const QString& listOutput) {
  std::vector<KnownFolder> known;
  for (const QString& line : listOutput.split(u'\n', Qt::SkipEmptyParts)) {
    const QStringList fields = line.split(u'\t');
    if (fields.size() != 2) continue;
    known.push_back({UnescapeDesktopString(fields[0]), UnescapeDesktopString(fields[1])});
  }
  return known;
}

const Texts& Words() { return ui::qt::JapaneseLocale() ? kJapanese : kEnglish; }

// Labels a folder by its last path component, the store guessed from the path, and the path with
// the home folder shortened. With home /home/u, /home/u/Games/x/drive_c/TALVERIN becomes "TALVERIN
// (Lutris) — ~/Games/x/drive_c/TALVERIN". A trailing slash would leave the name empty.
QString DescribeFolder(const QString& folder, const QString& home) {
  const QString name = folder.section(u'/', -1);
  QString store;
  const auto has = [&](const char* part) {
    return folder.contains(QString::fromLatin1(part), Qt::CaseInsensitive);
  };
  // The order of the tests matters: a Proton prefix also contains /steamapps/, and a prefix of
  // Proton, Bottles or Lutris can also contain /drive_c/, so the special cases come before the
  // general ones.
  if (has("/steamapps/compatdata/")) {
    store = QStringLiteral("Proton");
  } else if (has("/steamapps/")) {
    store = QStringLiteral("Steam");
  } else if (has("/Heroic/")) {
    store = QStringLiteral("Heroic");
  } else if (has("/bottles/")) {
    store = QStringLiteral("Bottles");
  } else if (has("/lutris/") ||
             (folder.startsWith(home + QStringLiteral("/Games/")) && has("/drive_c/"))) {
    store = QStringLiteral("Lutris");
  } else if (has("/drive_c/")) {
    store = QStringLiteral("Wine");
  }
  // The slash is part of the test so that /home/ann2 is not shortened when home is /home/ann.
  const QString path = folder.startsWith(home + u'/') ? u'~' + folder.mid(home.size()) : folder;
  return store.isEmpty() ? name + QStringLiteral(" — ") + path
                         : name + QStringLiteral(" (") + store + QStringLiteral(") — ") + path;
}

// Gives NAME=value strings, the form Start splits again at the first equals sign. Unset and empty
// variables are left out.
QStringList StartupToken() {
  QStringList token;
  for (const char* name : {"DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN"}) {
    if (const QByteArray value = qgetenv(name); !value.isEmpty()) {
      token << QString::fromLatin1(name) + u'=' + QString::fromUtf8(value);
    }
  }
  return token;
}

// Recovers the variables a menu entry sets: Exec=env A=1 B=2 /opt/run gives A=1 and B=2. Only the
// first Exec line counts, and one that does not begin with the plain word env gives an empty list,
// as does an unreadable file.
QStringList EntryEnvironment(const QString& desktopEntry) {
  QFile file(desktopEntry);
  if (!file.open(QIODevice::ReadOnly)) return {};
  for (const QByteArray& raw : file.readAll().split('\n')) {
    const QString line = QString::fromUtf8(raw);
    if (!line.startsWith(QStringLiteral("Exec="))) continue;
    const QStringList args = SplitExec(UnescapeDesktopString(line.mid(5)));
    QStringList environment;
    // value(0) yields an empty string for an empty Exec line, where args[0] would be out of range.
    if (args.value(0) != QStringLiteral("env")) return {};
    // env's assignments, up to the program (the last argument).
    for (qsizetype i = 1; i + 1 < args.size() && args[i].contains(u'='); ++i) {
      environment << args[i];
    }
    return environment;
  }
  return {};
}

ChooserDialog::ChooserDialog(const QStringList& known, const QStringList& found,
                             const QStringList& searched, const QString& preselected,
                             QWidget* parent)
    : QDialog(parent), m_list(new QListWidget(this)) {
  setWindowTitle(kTitle);
  auto* layout = new QVBoxLayout(this);
  auto* prompt = new QLabel(QString::fromUtf8(Words().prompt), this);
  prompt->setWordWrap(true);
  layout->addWidget(prompt);
  if (known.isEmpty() && found.isEmpty()) {
    // Nothing to offer: where the scan looked, so that the player knows where not to look.
    QStringList shown;
    const QString home = QDir::homePath();
    for (const QString& folder : searched) {
      shown << (folder.startsWith(home + u'/') ? u'~' + folder.mid(home.size()) : folder);
    }
    auto* nothing = new QLabel(QString::fromUtf8(Words().nothingFound) + u'\n' +
                                   (shown.isEmpty() ? QStringLiteral("-") : shown.join(u'\n')),
                               this);
    nothing->setObjectName(QStringLiteral("searched"));
    // Paths are shown as they are, even when they hold characters that would pass for markup.
    nothing->setTextFormat(Qt::PlainText);
    nothing->setWordWrap(true);
    layout->addWidget(nothing);
  }
  int current = 0;
  for (const QString& folder : known + found) {
    // The count is taken before the item is added, so it is this item's row: with two known
    // folders, the first found one is row 2. If the preselected folder is not offered, row 0 stays
    // current, which is the other-folder row when both lists are empty.
    if (folder == preselected) current = m_list->count();
    auto* item = new QListWidgetItem(DescribeFolder(folder, QDir::homePath()), m_list);
    item->setData(kFolderRole, folder);
    item->setToolTip(folder);
  }
  new QListWidgetItem(QString::fromUtf8(Words().otherFolder), m_list);
  // Long paths lose their middle, never the game's folder at the end, and need no scrolling.
  m_list->setTextElideMode(Qt::ElideMiddle);
  m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_list->setCurrentRow(current);
  m_list->setMinimumWidth(480);
  prompt->setBuddy(m_list);
  layout->addWidget(m_list);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
  buttons->button(QDialogButtonBox::Cancel)->setText(QString::fromUtf8(Words().cancel));
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Double click or Enter on a row, as the desktop has it, does the same as OK.
  connect(m_list, &QListWidget::itemActivated, this, &QDialog::accept);
}

QString ChooserDialog::ChosenFolder() const {
  const QListWidgetItem* item = m_list->currentItem();
  return item != nullptr ? item->data(kFolderRole).toString() : QString();
}

std::vector<KnownFolder> FolderChooser::KnownFolders() const {
  QProcess list;
  // Only the launcher's errors go straight through to the chooser's own; its standard output must
  // stay captured for ParseList.
  list.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  list.start(m_setup.launcher, {QStringLiteral("--list")});
  if (!list.waitForFinished(30000) || list.exitStatus() != QProcess::NormalExit ||
      list.exitCode() != 0) {
    // A launcher that cannot start, fails or takes over 30 seconds counts as knowing no folders,
    // so Ask still goes on with the scan.
    return {};
  }
  std::vector<KnownFolder> known = ParseList(QString::fromUtf8(list.readAllStandardOutput()));
  // An entry whose game folder is gone offers nothing to start.
  std::erase_if(known, [](const KnownFolder& k) { return !QFileInfo(k.folder).isDir(); });
  // Comes after the removal above, so that no entry is written anew for a folder that is gone.
  RewriteOldEntries(known);
  std::sort(known.begin(), known.end(),
            [](const KnownFolder& l, const KnownFolder& r) { return l.folder < r.folder; });
  return known;
}

void FolderChooser::RememberLast(const QString& folder) const {
  if (m_setup.lastFolderFile.isEmpty()) return;
  QDir().mkpath(QFileInfo(m_setup.lastFolderFile).path());
  // Replaced in one step, never read half written; a failure only loses the preselection.
  QSaveFile file(m_setup.lastFolderFile);
  if (file.open(QIODevice::WriteOnly)) {
    // Written without a line break, because Ask compares the whole content with the folder names.
    file.write(folder.toUtf8());
    file.commit();
  }
}

bool FolderChooser::WriteEntry(const QString& folder) const {
  QProcess launcher;
  // The "--" sets the folder apart from the launcher's options.
  launcher.start(m_setup.launcher, {QStringLiteral("--"), folder});
  if (launcher.waitForFinished(30000) && launcher.exitStatus() == QProcess::NormalExit &&
      launcher.exitCode() == 0) {
    return true;
  }
  Warn(QString::fromUtf8(Words().entryNotWritten) + u'\n' +
       QString::fromUtf8(launcher.readAllStandardError()).trimmed() + launcher.errorString());
  return false;
}

int FolderChooser::Start(const QString& folder, const QStringList& environment) const {
  QProcess program;
  program.setProgram(m_setup.program);
  program.setWorkingDirectory(folder);
  // Its errors are passed on, and kept: the lines it writes before an exit with status 1 say
  // why there is no adapter.
  program.setProcessChannelMode(QProcess::ForwardedOutputChannel);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The entry's variables come after the startup ones and so win where both set the same name.
  for (const QString& assignment : m_setup.startupEnvironment + environment) {
    // Split at the first equals sign only: A=b=c sets A to b=c.
    const qsizetype eq = assignment.indexOf(u'=');
    env.insert(assignment.left(eq), assignment.mid(eq + 1));
  }
  program.setProcessEnvironment(env);

  // The settings program's own dialog is modal to nothing here: wait in an event loop, not
  // blocked, so that the chooser answers the window manager meanwhile.
  QEventLoop loop;
  // Connected before the start, so that an end soon after it is not missed.
  QObject::connect(&program, &QProcess::finished, &loop, &QEventLoop::quit);
  program.start();
  if (!program.waitForStarted()) {
    Warn(QString::fromUtf8(Words().notStarted) + u'\n' + program.errorString());
    return 2;
  }
  // Only a folder in which the program did start becomes the next preselection.
  RememberLast(folder);
  // If the program has already ended, its finished signal is past and nothing would quit the loop.
  if (program.state() != QProcess::NotRunning) loop.exec();
  if (program.exitStatus() != QProcess::NormalExit) {
    // Ended by a signal, before any message of its own: Qt gives the signal's number as the
    // exit code.
    const int signal = program.exitCode();
    Warn(QString::fromUtf8(Words().killed)
             .arg(signal)
             .arg(QString::fromLocal8Bit(::strsignal(signal))));
    return 2;
  }
  const int status = program.exitCode();
  // Standard error was collected while the program ran, so it reaches the chooser's own stderr in
  // one piece, after the end.
  const QByteArray errors = program.readAllStandardError();
  std::fwrite(errors.constData(), 1, static_cast<std::size_t>(errors.size()), stderr);
  // Without a display adapter the program ends silently: from a menu this is the only word,
  // with the program's "VantoConfig: " lines (the devices that DXVK's test refused).
  if (status == 1) {
    QString message = QString::fromUtf8(Words().noAdapter);
    for (const QByteArray& line : errors.split('\n')) {
      if (line.startsWith("VantoConfig: ")) {
        // 13 is the length of the "VantoConfig: " prefix, which the message leaves out.
        message += u'\n' + QString::fromUtf8(line.mid(13)).trimmed();
      }
    }
    Warn(message);
  }
  return status;
}

int FolderChooser::Run(const QString& folder) {
  if (folder.isEmpty()) return Ask();
  if (!QFileInfo(folder).isDir()) return FolderGone(folder);
  return Start(folder, {});
}

// Choosing again leads to Ask; removing has the launcher delete the entry and gives 0, or 2 if
// that fails. Cancel or closing the box changes nothing and gives 0.
int FolderChooser::FolderGone(const QString& folder) {
  QMessageBox box(QMessageBox::Warning, kTitle, QString::fromUtf8(Words().folderGone).arg(folder));
  box.setTextFormat(Qt::PlainText);
  QPushButton* again =
      box.addButton(QString::fromUtf8(Words().chooseAgain), QMessageBox::AcceptRole);
  QPushButton* remove =
      box.addButton(QString::fromUtf8(Words().removeEntry), QMessageBox::DestructiveRole);
  box.addButton(QString::fromUtf8(Words().cancel), QMessageBox::RejectRole);
  box.setDefaultButton(again);
  box.exec();
  if (box.clickedButton() == again) return Ask();
  if (box.clickedButton() == remove) {
    QProcess launcher;
    launcher.start(m_setup.launcher, {QStringLiteral("--remove"), QStringLiteral("--"), folder});
    if (!launcher.waitForFinished(30000) || launcher.exitStatus() != QProcess::NormalExit ||
        launcher.exitCode() != 0) {
      Warn(QString::fromUtf8(Words().entryNotRemoved) + u'\n' +
           QString::fromUtf8(launcher.readAllStandardError()).trimmed() + launcher.errorString());
      return 2;
    }
  }
  return 0;
}

// Entries of earlier versions start VantoConfig itself, which ends in silence where it cannot
// run: written again, with their environment, they start the chooser.
void FolderChooser::RewriteOldEntries(const std::vector<KnownFolder>& known) const {
  for (const KnownFolder& k : known) {
    QFile file(k.entry);
    if (!file.open(QIODevice::ReadOnly)) continue;
    bool startsTheChooser = false;
    for (const QByteArray& line : file.readAll().split('\n')) {
      if (line.startsWith("Exec=")) startsTheChooser = line.contains("VantoConfig-chooser");
    }
    if (startsTheChooser) continue;
    QStringList args;
    for (const QString& assignment : EntryEnvironment(k.entry)) {
      // An entry with env A=1 leads to the arguments --env A=1 -- FOLDER.
      args << QStringLiteral("--env") << assignment;
    }
    QProcess launcher;
    launcher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    launcher.start(m_setup.launcher, args << QStringLiteral("--") << k.folder);
    // The outcome is not looked at: an entry that still lacks the chooser is tried again the next
    // time the known folders are read.
    launcher.waitForFinished(30000);
  }
}

int FolderChooser::Ask() {
  const std::vector<KnownFolder> known = KnownFolders();
  QStringList knownFolders;
  for (const KnownFolder& k : known) knownFolders << k.folder;
  // Every start scans, so that a copy installed since is offered too.
  QStringList found;
  for (const std::filesystem::path& path : FindSettingsFolders(m_setup.searchRoots)) {
    const QString folder = QString::fromStdString(path.string());
    // A folder that already has an entry is offered once, as a known one, and so keeps its entry's
    // environment.
    if (!knownFolders.contains(folder)) found << folder;
  }
  if (known.size() == 1 && found.isEmpty()) {
    return Start(known[0].folder, EntryEnvironment(known[0].entry));
  }

  QStringList searched;
  for (const SearchRoot& root : m_setup.searchRoots) {
    searched << QString::fromStdString(root.folder.string());
  }
  QString last;
  if (QFile file(m_setup.lastFolderFile);
      !m_setup.lastFolderFile.isEmpty() && file.open(QIODevice::ReadOnly)) {
    last = QString::fromUtf8(file.readAll());
  }
  // Made once, outside the loop: after a cancelled file dialog or a No below, the same dialog
  // returns with the player's selection kept.
  ChooserDialog dialog(knownFolders, found, searched, last);
  for (;;) {
    if (dialog.exec() != QDialog::Accepted) return 0;
    QString folder = dialog.ChosenFolder();
    if (folder.isEmpty()) {
      // Hidden folders shown: ~/.local/share/Steam and the Wine prefixes are among them.
      QFileDialog pick(&dialog, QString::fromUtf8(Words().prompt), QDir::homePath());
      pick.setFileMode(QFileDialog::Directory);
      pick.setOption(QFileDialog::ShowDirsOnly);
      pick.setFilter(pick.filter() | QDir::Hidden);
      if (pick.exec() != QDialog::Accepted || pick.selectedFiles().isEmpty()) continue;
      folder = pick.selectedFiles().constFirst();
      // Symbolic links are resolved, so that the search among the known folders below compares a
      // real path.
      folder = QFileInfo(folder).canonicalFilePath();
    }
    if (!HoldsSettings(folder)) {
      QMessageBox question(QMessageBox::Question, kTitle, QString::fromUtf8(Words().createQuestion),
                           QMessageBox::Yes | QMessageBox::No, &dialog);
      question.button(QMessageBox::Yes)->setText(QString::fromUtf8(Words().yes));
      question.button(QMessageBox::No)->setText(QString::fromUtf8(Words().no));
      // Enter pressed in haste must not start the program in a folder without settings.
      question.setDefaultButton(QMessageBox::No);
      if (question.exec() != QMessageBox::Yes) continue;
    }
    const auto k = std::find_if(known.begin(), known.end(),
                                [&](const KnownFolder& kf) { return kf.folder == folder; });
    if (k != known.end()) return Start(folder, EntryEnvironment(k->entry));
    // A new folder gets its own entry first; VantoConfig starts there even if that fails.
    WriteEntry(folder);
    return Start(folder, {});
  }
}

}  // namespace vanto::chooser
