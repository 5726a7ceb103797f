// VantoConfig-chooser on real widgets (offscreen platform), with the real VantoConfig-launcher
// writing and listing the entries in a temporary home, and a shell script in VantoConfig's
// place that logs its folder, its argument count and one environment variable.
#include "Chooser.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>

#include "FolderScan.h"
#include "platform/ui/qt/QtPlatform.h"
#include "resources/DialogTemplates.h"

// Readable failures.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
// PrintTo stands in QString's own namespace because GoogleTest finds it by argument-dependent
// lookup.
QT_END_NAMESPACE

namespace fs = std::filesystem;
using namespace vanto::chooser;

namespace {

// QApplication keeps referring to argc and argv for as long as it lives, so they are globals and
// not locals of the environment that makes it. The name is a writable array because argv holds
// char*.
int g_argc = 1;
char g_name[] = "vanto_chooser_tests";
char* g_argv[] = {g_name, nullptr};

const QString kEnvName = QStringLiteral("VANTO_TEST_VALUE");

// Acts on each modal window in turn, from the event loop of whoever shows it: one step per
// window, a step's window must be gone (or hidden) before the next step's counts. A window for
// which no step is left is rejected and counted as unexpected.
class ModalScript {
 public:
  using Step = std::function<void(QWidget&)>;
  // To be made before FolderChooser::Run, which blocks while a window is up: the timer then fires
  // inside that window's event loop. The timer is a member, so no call reaches the lambda once the
  // script is gone.
  explicit ModalScript(std::vector<Step> steps) : m_steps(std::move(steps)) {
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
    m_timer.start(20);
    m_clock.start();
  }
  // False when a window the test expected never came, which Unexpected() alone would not show.
  bool AllDone() const { return m_next == m_steps.size(); }
  int Unexpected() const { return m_unexpected; }

 private:
  void Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    // A step has to close the window it is given: while that window stays up, nothing more is
    // done.
    if (m_done != nullptr && modal == m_done && m_done->isVisible()) return;
    // Forgotten once closed or hidden, so that the same object shown a second time, as a list may
    // be after a question, takes a step of its own.
    m_done = nullptr;
    if (modal == nullptr || !modal->isVisible()) return;
    // Noted before the step runs: a click or key press in the step may bring the event loop back
    // to Poll, which would otherwise hand the same window the next step.
    m_done = modal;
    // A window first seen more than 20 seconds after the start is turned away even if a step is
    // left for it; that step then also makes AllDone() false.
    if (m_next < m_steps.size() && m_clock.elapsed() < 20000) {
      m_steps[m_next++](*modal);
    } else {
      ++m_unexpected;
      // Rejecting lets the blocked Run() go on, so that the test can report the failure. A modal
      // widget that is no QDialog is only counted.
      if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
    }
  }

  std::vector<Step> m_steps;
  std::size_t m_next = 0;
  int m_unexpected = 0;
  // Compared with the window that is modal now before it is used, so a window deleted in the
  // meantime is not touched.
  QWidget* m_done = nullptr;
  QTimer m_timer;
  QElapsedTimer m_clock;
};

// Compares the whole text, so a mnemonic counts: the chooser's own "はい" matches, Qt's "はい(&Y)"
// would not. The first button with the text is clicked, and none at all is a test failure.
void ClickButton(QWidget& window, const QString& text) {
  for (auto* button : window.findChildren<QPushButton*>()) {
    if (button->text() == text) {
      QTest::mouseClick(button, Qt::LeftButton);
      return;
    }
  }
  ADD_FAILURE() << "no button " << text.toStdString();
}

// A message box's standard icon is drawn: most of its pixels are not transparent.
void ExpectIconDrawn(const QMessageBox& box) {
  // This is the object name Qt itself gives the icon's label inside a message box.
  const auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label"));
  ASSERT_NE(label, nullptr);
  const QImage image = label->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
  ASSERT_FALSE(image.isNull()) << "no icon";
  int opaque = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) opaque += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
  }
  // The limit is a quarter of the area: a 48 by 48 icon needs more than 576 of its 2304 pixels
  // with some alpha.
  EXPECT_GT(opaque, image.width() * image.height() / 4) << "a blank icon";
}

QStringList Rows(const QListWidget& list) {
  QStringList rows;
  for (int i = 0; i < list.count(); ++i) rows << list.item(i)->text();
  return rows;
}

class Chooser : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_tmp.isValid());
    root = QDir(m_tmp.path()).canonicalPath();
    for (const char* sub : {"home", "bin", "games", "search"}) QDir(root).mkpath(sub);
    qputenv("HOME", (root + "/home").toUtf8());
    // Without this variable the launcher's entries go below HOME, the temporary one; a value left
    // from the user's session would lead them elsewhere.
    qunsetenv("XDG_DATA_HOME");
    qunsetenv(kEnvName.toUtf8());
    // The FAKE_ variables steer the script: the tests set them here, and it inherits them through
    // the chooser.
    qputenv("FAKE_LOG", Log().toUtf8());
    qunsetenv("FAKE_EXIT");
    qunsetenv("FAKE_STDERR");
    qunsetenv("FAKE_SIGNAL");
    // A copy, so that launcher, program and chooser lie side by side in bin as they do when
    // installed.
    ASSERT_TRUE(QFile::copy(QStringLiteral(VANTO_LAUNCHER), Launcher()));
    QFile program(Program());
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    // Each start appends three lines: the real folder, the argument count and the variable, where
    // "unset" tells a missing variable from an empty one. The log is written before the signal is
    // sent, so a start that ends in a signal is logged too.
    program.write(
        "#!/bin/sh\n"
        "printf '%s\\n' \"$(pwd -P)\" \"$#\" \"${VANTO_TEST_VALUE-unset}\" >>\"$FAKE_LOG\"\n"
        "[ -n \"$FAKE_STDERR\" ] && printf '%s\\n' \"$FAKE_STDERR\" >&2\n"
        "[ -z \"${FAKE_SIGNAL-}\" ] || kill -s \"$FAKE_SIGNAL\" $$\n"
        "exit \"${FAKE_EXIT:-0}\"\n");
    // Linux refuses to execute a file that is still open for writing.
    program.close();
    // The launcher's entries name the chooser beside it; these tests run the chooser in-process.
    QFile chooser(root + "/bin/VantoConfig-chooser");
    ASSERT_TRUE(chooser.open(QIODevice::WriteOnly));
    chooser.write("#!/bin/sh\nexit 2\n");
    chooser.close();
    for (const QString& file : {Launcher(), Program(), chooser.fileName()}) {
      // The files written above are created without the right to execute, which a start needs.
      QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
  }

  QString Launcher() const { return root + "/bin/VantoConfig-launcher"; }
  QString Program() const { return root + "/bin/VantoConfig"; }
  QString Log() const { return root + "/program.log"; }

  // A game folder under games/, with or without its settings file.
  QString Game(const QString& name, bool withFile = true) const {
    const QString folder = root + "/games/" + name;
    QDir().mkpath(folder);
    // Without the file the folder stands for one in which a new settings file would have to be
    // created.
    if (withFile) Touch(folder + "/VantoConfig.xml");
    return folder;
  }
  static void Touch(const QString& file) {
    QDir().mkpath(QFileInfo(file).path());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }

  // A nonzero exit fails the test but the output is still returned, since the fatal ASSERT macros
  // cannot be used in a function that returns a value.
  QString RunLauncher(const QStringList& args) const {
    QProcess p;
    p.start(Launcher(), args);
    EXPECT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
  }
  QStringList Known() const {
    QStringList folders;
    // Read back through the launcher, so this shows the entries that are on disk and not what the
    // chooser believes it wrote.
    for (const KnownFolder& k : ParseList(RunLauncher({"--list"}))) folders << k.folder;
    return folders;
  }
  // Each start of the stand-in program: folder, argument count, the variable.
  QStringList Starts() const {
    QFile log(Log());
    // No log means that the program was never started, which tests compare with an empty list.
    if (!log.open(QIODevice::ReadOnly)) return {};
    // Three strings for each start, so two starts give six. Empty lines are dropped, which is why
    // the script writes "unset" for a missing variable.
    return QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
  }

  // Runs the chooser with one search root, of the default depth 4, and no file for the last
  // folder. An empty list of steps states that no window may appear.
  int RunChooser(std::vector<ModalScript::Step> steps, const QString& folder = {}) {
    // Made first, because Run() does not return until the last window is closed.
    ModalScript script(std::move(steps));
    FolderChooser chooser({Program(), Launcher(), {{fs::path((root + "/search").toStdString())}}});
    const int status = chooser.Run(folder);
    EXPECT_TRUE(script.AllDone()) << "a window the test expected was not shown";
    EXPECT_EQ(script.Unexpected(), 0) << "a window the test did not expect was shown";
    return status;
  }

  QString root;

 private:
  QTemporaryDir m_tmp;
};

TEST_F(Chooser, OneKnownFolderStartsTheProgramThereWithoutAskingAndWithItsEnvironment) {
  const QString game = Game("Talverin");
  // Holds characters with a meaning to a shell or to a desktop entry's Exec line: quotes, dollar,
  // backtick, backslash and percent. The program must get them back unchanged after the launcher's
  // quoting and the chooser's decoding.
  const QString value = QStringLiteral("a \"b\" $c `d` \\e %f");
  RunLauncher({"--env", kEnvName + "=" + value, game});
  EXPECT_EQ(RunChooser({}), 0);
  EXPECT_EQ(Starts(), (QStringList{game, "0", value}));
}

TEST_F(Chooser, SeveralKnownFoldersAskListingThemThenTheFoundOnesAndStartTheChoice) {
  const QString a = Game("A");
  const QString b = Game("B");
  RunLauncher({a});
  RunLauncher({b});
  const QString search = root + "/search";
  // Exactly at the limit: Steam is depth 1, steamapps 2, common 3 and Talverin 4.
  Touch(search + "/Steam/steamapps/common/Talverin/VantoConfig.xml");
  const QString found = search + "/Steam/steamapps/common/Talverin";
  Touch(search + "/1/2/3/4/5/VantoConfig.xml");   // below the depth limit
  QFile::link(Game("Linked"), search + "/link");  // a link is not followed
  Touch(search + "/copy-of-A/VantoConfig.xml");
  // Sits in a folder that is listed itself, to show that the scan does not go on through a link
  // from there either.
  QFile::link(b, search + "/copy-of-A/B");

  EXPECT_EQ(RunChooser({[&](QWidget& w) {
              auto* list = w.findChild<QListWidget*>();
              ASSERT_NE(list, nullptr);
              QStringList expected;
              // The known folders come first, then the found ones in the scan's byte order, where
              // the capital S of Steam sorts before the c of copy-of-A.
              for (const QString& f : {a, b, found, search + "/copy-of-A"}) {
                expected << DescribeFolder(f, QDir::homePath());
              }
              EXPECT_EQ(Rows(*list), expected << kJapanese.otherFolder);
              // The row's text is a description with the home shortened, so the plain path is
              // checked in the tooltip.
              EXPECT_EQ(list->item(2)->toolTip(), found);
              EXPECT_TRUE(w.findChild<QLabel*>()->text() == QString::fromUtf8(kJapanese.prompt));
              list->setCurrentRow(2);
              ClickButton(w, "OK");
            }}),
            0);
  EXPECT_EQ(Starts(), (QStringList{found, "0", "unset"}));
  // A, B and the chosen folder; copy-of-A was listed too but gets no entry by that.
  EXPECT_EQ(Known().size(), 3);
  EXPECT_TRUE(Known().contains(found)) << "the chosen folder got no entry";
}

TEST_F(Chooser, ACopyFoundSinceIsOfferedWithTheFolderLastStartedPreselected) {
  const QString a = Game("A");
  RunLauncher({a});
  qputenv("XDG_STATE_HOME", (root + "/state").toUtf8());
  const QString last = root + "/state/vantoconfig/chooser-last-folder";
  // RunChooser gives no file for the last folder, so this test has a runner of its own that does.
  const auto run = [&](std::vector<ModalScript::Step> steps) {
    ModalScript script(std::move(steps));
    FolderChooser chooser(
        {Program(), Launcher(), {{fs::path((root + "/search").toStdString())}}, {}, last});
    const int status = chooser.Run();
    EXPECT_TRUE(script.AllDone());
    EXPECT_EQ(script.Unexpected(), 0);
    return status;
  };
  // The folder for the state file does not exist yet at this point; the chooser has to make it to
  // remember A.
  EXPECT_EQ(run({}), 0);  // one game known, nothing else found: straight to it
  const QString copy = root + "/search/Copy";
  Touch(copy + "/VantoConfig.xml");
  // The copy installed since is offered; the folder started last is preselected.
  EXPECT_EQ(run({[&](QWidget& w) {
              auto* list = w.findChild<QListWidget*>();
              // A, the copy, and the row for another folder.
              EXPECT_EQ(list->count(), 3);
              EXPECT_EQ(list->currentItem()->toolTip(), a);
              list->setCurrentRow(1);
              ClickButton(w, "OK");
            }}),
            0);
  EXPECT_EQ(run({[&](QWidget& w) {
              // The preselection has moved from A to the copy, following the last start.
              EXPECT_EQ(w.findChild<QListWidget*>()->currentItem()->toolTip(), copy);
              ClickButton(w, "キャンセル");
            }}),
            0);
  // Two starts of three strings each; the cancelled third run adds nothing.
  EXPECT_EQ(Starts(), (QStringList{a, "0", "unset", copy, "0", "unset"}));
  qunsetenv("XDG_STATE_HOME");
}

TEST_F(Chooser, TheTextsFollowTheLocaleAsTheLaunchersDo) {
  // C.UTF-8 stands for the locales that are neither Japanese nor English: they get the English
  // texts.
  for (const auto& entry : {std::pair{"ja_JP.UTF-8", &kJapanese},
                            std::pair{"en_US.UTF-8", &kEnglish}, std::pair{"C.UTF-8", &kEnglish}}) {
    const char* locale = entry.first;
    const auto* texts = entry.second;  // a plain name: a lambda may not capture a binding
    SCOPED_TRACE(locale);
    // LC_ALL outranks LC_MESSAGES and LANG, so the machine's own settings have no say. The change
    // works within one process because Words() looks the language up at each use.
    qputenv("LC_ALL", locale);
    EXPECT_EQ(RunChooser({[&](QWidget& w) {
                EXPECT_EQ(w.findChild<QLabel*>()->text(), QString::fromUtf8(texts->prompt));
                EXPECT_EQ(Rows(*w.findChild<QListWidget*>()),
                          QStringList{QString::fromUtf8(texts->otherFolder)});
                ClickButton(w, QString::fromUtf8(texts->cancel));
              }}),
              0);
  }
  // Back to the value main() sets, which the other tests rely on.
  qputenv("LC_ALL", "ja_JP.UTF-8");
}

TEST(DescribeFolder, TheGamesNameTheStoreAndTheHomeAsTilde) {
  const QString home = QStringLiteral("/home/p");
  // The more exact place wins: compatdata lies inside steamapps but is named Proton, and
  // ~/Games/Heroic is Heroic, not Lutris. The last path begins with the same characters as the
  // home, /home/p, without lying in it, so it gets no tilde and, outside any store, no name in
  // brackets.
  const std::pair<const char*, const char*> cases[] = {
      {"/home/p/.local/share/Steam/steamapps/common/Talverin",
       "Talverin (Steam) — ~/.local/share/Steam/steamapps/common/Talverin"},
      {"/mnt/lib/steamapps/compatdata/42/pfx/drive_c/Program Files (x86)/M/TALVERIN",
       "TALVERIN (Proton) — /mnt/lib/steamapps/compatdata/42/pfx/drive_c/Program Files (x86)/M/"
       "TALVERIN"},
      {"/home/p/Games/talverin/drive_c/Program Files/M/Talverin",
       "Talverin (Lutris) — ~/Games/talverin/drive_c/Program Files/M/Talverin"},
      {"/home/p/Games/Heroic/Talverin", "Talverin (Heroic) — ~/Games/Heroic/Talverin"},
      {"/home/p/.local/share/bottles/bottles/T/drive_c/Games/Talverin",
       "Talverin (Bottles) — ~/.local/share/bottles/bottles/T/drive_c/Games/Talverin"},
      {"/home/p/.wine/drive_c/Program Files/Talverin",
       "Talverin (Wine) — ~/.wine/drive_c/Program Files/Talverin"},
      {"/home/pp/Talverin", "Talverin — /home/pp/Talverin"},
  };
  for (const auto& [folder, shown] : cases) {
    EXPECT_EQ(DescribeFolder(QString::fromUtf8(folder), home), QString::fromUtf8(shown));
  }
}

TEST_F(Chooser, FolderWithoutTheFileAsksDefaultNoAndCancelWritesNothing) {
  RunLauncher({Game("A")});
  const QString empty = Game("Empty", false);
  // An entry can exist for a folder without a settings file, which is how this one comes to be row
  // 1, after A.
  RunLauncher({empty});
  const auto chooseEmpty = [](QWidget& w) {
    w.findChild<QListWidget*>()->setCurrentRow(1);
    ClickButton(w, "OK");
  };
  EXPECT_EQ(RunChooser({chooseEmpty,
                        [](QWidget& w) {
                          auto* box = qobject_cast<QMessageBox*>(&w);
                          ASSERT_NE(box, nullptr);
                          EXPECT_EQ(box->text(), QString::fromUtf8(kJapanese.createQuestion));
                          // No is the default, so that a hasty Return does not start the program
                          // in a wrong folder and have it create a file there.
                          EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
                          EXPECT_EQ(box->button(QMessageBox::No)->text(), "いいえ");
                          EXPECT_EQ(box->icon(), QMessageBox::Question);
                          ExpectIconDrawn(*box);
                          QTest::keyClick(box, Qt::Key_Return);  // the default: No
                        },
                        [](QWidget& w) { ClickButton(w, "キャンセル"); }}),
            0);
  // After No the list is shown again, which the third step cancels: nothing was started on the
  // way.
  EXPECT_EQ(Starts(), QStringList{});
  // Hidden entries are included, so that no dot-file can be left behind unnoticed.
  EXPECT_EQ(QDir(empty).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList{});
  EXPECT_EQ(Known().size(), 2);

  // Yes starts the program there, in its known entry.
  EXPECT_EQ(RunChooser({chooseEmpty, [](QWidget& w) { ClickButton(w, "はい"); }}), 0);
  // One start only, from the second run; the log was still empty after the first.
  EXPECT_EQ(Starts(), (QStringList{empty, "0", "unset"}));
}

TEST_F(Chooser, ASettingsFileInAnotherCaseIsTheFoldersOwnAndNeedsNoQuestion) {
  RunLauncher({Game("A")});
  const QString b = Game("B", false);
  Touch(b + "/vantoconfig.XML");  // as Wine, and so VantoConfig, finds it
  RunLauncher({b});
  // One step only: a question about creating the file would be a second window and counted as
  // unexpected.
  EXPECT_EQ(RunChooser({[](QWidget& w) {
              w.findChild<QListWidget*>()->setCurrentRow(1);
              ClickButton(w, "OK");
            }}),
            0);
  EXPECT_EQ(Starts(), (QStringList{b, "0", "unset"}));
}

TEST_F(Chooser, NoKnownFolderAsksAndCancelWritesNoEntry) {
  EXPECT_EQ(RunChooser({[&](QWidget& w) {
              EXPECT_EQ(Rows(*w.findChild<QListWidget*>()), QStringList{kJapanese.otherFolder});
              // Nothing found: the dialog says where it looked.
              auto* searched = w.findChild<QLabel*>(QStringLiteral("searched"));
              ASSERT_NE(searched, nullptr);
              // The heading, then a line for each folder searched; RunChooser gives just one.
              EXPECT_EQ(searched->text(),
                        QString::fromUtf8(kJapanese.nothingFound) + u'\n' + root + "/search");
              // Escape has to do what the Cancel button does: status 0 and nothing written.
              QTest::keyClick(&w, Qt::Key_Escape);
            }}),
            0);
  // Not even the folder for entries was made, so the launcher wrote nothing during this run.
  EXPECT_FALSE(QDir(root + "/home/.local/share/applications").exists());
  EXPECT_EQ(Starts(), QStringList{});
}

TEST_F(Chooser, AnotherFolderFromTheFolderDialogGetsAnEntryAndTheProgram) {
  const QString game = Game("Picked");
  EXPECT_EQ(RunChooser({[](QWidget& w) {
                          auto* list = w.findChild<QListWidget*>();
                          // The row for another folder is the last one; with nothing known or
                          // found it is also the only one.
                          list->setCurrentRow(list->count() - 1);
                          ClickButton(w, "OK");
                        },
                        [&](QWidget& w) {
                          // The folder dialog has to be Qt's own widget dialog: a native one would
                          // give the test no widgets to act on.
                          auto* dialog = qobject_cast<QFileDialog*>(&w);
                          ASSERT_NE(dialog, nullptr);
                          // Dot-folders (~/.local/share/Steam, prefixes) can be reached.
                          EXPECT_TRUE(dialog->filter() & QDir::Hidden);
                          // Typed as a player would: selectFile() leaves the name box alone
                          // whenever that box already has the focus, which is a matter of timing.
                          auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
                          // The name box is found by the object name Qt gives it, so this depends
                          // on the inside of Qt's dialog.
                          ASSERT_NE(name, nullptr);
                          name->setText(game);
                          QTest::keyClick(name, Qt::Key_Return);
                        }}),
            0);
  EXPECT_EQ(Starts(), (QStringList{game, "0", "unset"}));
  // A folder picked by hand gets an entry like one chosen from the list, so the next run can go
  // straight to it.
  EXPECT_EQ(Known(), QStringList{game});
}

TEST_F(Chooser, OnlyExitStatusOneOfTheProgramGivesTheAdapterMessage) {
  RunLauncher({Game("Talverin")});
  qputenv("FAKE_EXIT", "1");
  // The status of the program is handed on as the chooser's own, here 1, after the message is
  // closed.
  EXPECT_EQ(RunChooser({[](QWidget& w) {
              auto* box = qobject_cast<QMessageBox*>(&w);
              ASSERT_NE(box, nullptr);
              EXPECT_EQ(box->text(), QString::fromUtf8(kJapanese.noAdapter));
              box->accept();
            }}),
            1);
  qputenv("FAKE_EXIT", "2");  // the program's own message was shown already
  // No steps, so a message from the chooser would fail the test; the status 2 is still handed on.
  EXPECT_EQ(RunChooser({}), 2);
}

TEST_F(Chooser, TheAdapterMessageNamesWhatTheDevicesLack) {
  RunLauncher({Game("Talverin")});
  qputenv("FAKE_EXIT", "1");
  // Two lines, of which only the one starting with "VantoConfig: " belongs in the message, without
  // that prefix; Qt's warning is left out.
  qputenv("FAKE_STDERR", "Qt: some warning\nVantoConfig: llvmpipe: DXVK v3.0 needs feature 'x'");
  EXPECT_EQ(RunChooser({[](QWidget& w) {
              auto* box = qobject_cast<QMessageBox*>(&w);
              ASSERT_NE(box, nullptr);
              EXPECT_EQ(box->text(), QString::fromUtf8(kJapanese.noAdapter) +
                                         QStringLiteral("\nllvmpipe: DXVK v3.0 needs feature 'x'"));
              box->accept();
            }}),
            1);
}

TEST_F(Chooser, ASignalOrAFailedStartGivesItsOwnMessageWithTheReason) {
  RunLauncher({"--env", kEnvName + "=from the entry", Game("Talverin")});
  const auto expectWarning = [](const QString& text) {
    // The text is captured by value, because the step runs after expectWarning has returned.
    return [text](QWidget& w) {
      auto* box = qobject_cast<QMessageBox*>(&w);
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->text(), text);
      EXPECT_EQ(box->icon(), QMessageBox::Warning);
      ExpectIconDrawn(*box);
      box->accept();
    };
  };
  // The script sends this signal to itself, so the program ends without an exit status that could
  // be handed on.
  qputenv("FAKE_SIGNAL", "SEGV");
  // The number fills %1 and the system's name for the signal %2; the chooser then ends with 2.
  EXPECT_EQ(RunChooser({expectWarning(QString::fromUtf8(kJapanese.killed)
                                          .arg(SIGSEGV)
                                          .arg(QString::fromLocal8Bit(::strsignal(SIGSEGV))))}),
            2);
  // Three lines are one start, which tells this case from the failed start below.
  EXPECT_EQ(Starts().size(), 3) << "the program did not run";

  // With the program's file gone the start itself fails, which has another message than a signal.
  QFile::remove(Program());
  EXPECT_EQ(RunChooser({[](QWidget& w) {
              auto* box = qobject_cast<QMessageBox*>(&w);
              ASSERT_NE(box, nullptr);
              EXPECT_TRUE(box->text().startsWith(QString::fromUtf8(kJapanese.notStarted) + u'\n'));
              // Only asks that some reason follows the line break; its wording is not the
              // chooser's own, so it is not compared.
              EXPECT_GT(box->text().size(), QString::fromUtf8(kJapanese.notStarted).size() + 1)
                  << "no reason given";
              box->accept();
            }}),
            2);
}

TEST_F(Chooser, AGamesOwnEntryStartsTheProgramThereAndAFolderThatIsGoneAsksWhatToDo) {
  const QString game = Game("Talverin");
  // Set in the test's own process, as env(1) in a menu entry would set it for the chooser. No
  // entry is written for this folder, so the value can only come from the chooser's environment.
  qputenv(kEnvName.toUtf8(), "from the entry's env");
  EXPECT_EQ(RunChooser({}, game), 0);
  EXPECT_EQ(Starts(), (QStringList{game, "0", "from the entry's env"}));
  qunsetenv(kEnvName.toUtf8());

  const QString gone = Game("Gone");
  RunLauncher({gone});
  // The entry stays behind, which is the state a player is in after moving or deleting a game.
  QDir(gone).removeRecursively();
  const auto answer = [&](const char* button) {
    // The button's text is captured by value, as the parameter is gone when the step runs; the
    // folder is a local of the test and can be held by reference.
    return [&, button](QWidget& w) {
      auto* box = qobject_cast<QMessageBox*>(&w);
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->text(), QString::fromUtf8(kJapanese.folderGone).arg(gone));
      ClickButton(w, QString::fromUtf8(button));
    };
  };
  // Choosing again shows the list of the folders that are there.
  EXPECT_EQ(RunChooser({answer(kJapanese.chooseAgain),
                        [](QWidget& w) {
                          // The folder that is gone still has an entry but is not offered.
                          EXPECT_EQ(Rows(*w.findChild<QListWidget*>()),
                                    QStringList{kJapanese.otherFolder});
                          ClickButton(w, "キャンセル");
                        }},
                       gone),
            0);
  // Choosing again and then cancelling leaves the old entry in place; only the remove button
  // deletes it.
  EXPECT_EQ(Known(), QStringList{gone});
  EXPECT_EQ(RunChooser({answer(kJapanese.removeEntry)}, gone), 0);
  EXPECT_EQ(Known(), QStringList{});
  // Three lines are a single start, the one at the top of the test.
  EXPECT_EQ(Starts().size(), 3) << "only the first start ran the program";
}

TEST_F(Chooser, AnEntryOfAnEarlierVersionIsRewrittenToStartTheChooserWithItsEnvironment) {
  const QString game = Game("Talverin");
  RunLauncher({"--env", kEnvName + "=kept", game});
  const QString entry = ParseList(RunLauncher({"--list"})).at(0).entry;
  // The Exec line as earlier versions wrote it: env and VantoConfig itself.
  QFile file(entry);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QString text = QString::fromUtf8(file.readAll());
  file.close();
  // With the multiline option ^ matches at the start of each line, so Exec= is replaced and
  // TryExec= is not.
  static const QRegularExpression exec(QStringLiteral("^Exec=.*$"),
                                       QRegularExpression::MultilineOption);
  text.replace(exec, QStringLiteral("Exec=env \"%1=kept\" \"%2\"").arg(kEnvName, Program()));
  // Both lines have to name the program for the entry to look like an old one; the launcher has
  // just written them for the chooser.
  text.replace(QStringLiteral("TryExec=") + root + QStringLiteral("/bin/VantoConfig-chooser"),
               QStringLiteral("TryExec=") + Program());
  // Truncated, or the end of the former text would remain when the new one is shorter.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(text.toUtf8());
  file.close();

  // With one known folder and nothing found no window appears: the rewriting happens unasked, on
  // the way to the start.
  EXPECT_EQ(RunChooser({}), 0);
  EXPECT_EQ(Starts(), (QStringList{game, "0", "kept"}));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString rewritten = QString::fromUtf8(file.readAll());
  EXPECT_TRUE(rewritten.contains(QStringLiteral("VantoConfig-chooser\" --folder")))
      << rewritten.toStdString();
  // Decoded from the entry on disk, so the assignment has survived the rewriting as well as
  // reached the program.
  EXPECT_EQ(EntryEnvironment(entry), QStringList{kEnvName + "=kept"});
}

TEST_F(Chooser, TheStartupTokenReachesTheProgramBesideTheEntrysEnvironment) {
  RunLauncher({Game("Talverin")});
  // No steps, but still needed: a window shown by mistake is rejected, where without the script
  // Run() would wait for a player.
  ModalScript script({});
  // The test variable takes the place of the token's real name, because it is the one the script
  // logs. Without search roots only the entry's folder is known.
  FolderChooser chooser({Program(), Launcher(), {}, {kEnvName + "=token-1"}});
  EXPECT_EQ(chooser.Run(), 0);
  EXPECT_EQ(Starts(), (QStringList{root + "/games/Talverin", "0", "token-1"}));
}

// Qt's own texts in the chooser's folder dialog and message boxes, from Debian's translations.
TEST(QtTranslations, TheFolderDialogAndMessageBoxesFollowTheLocale) {
  struct Case {
    const char* locale;
    bool translated;
    const char* cancel;
    const char* yes;
  };
  // "はい(&Y)" is the text of Qt's own catalogue; the chooser's message boxes put their own "はい" on
  // the button.
  for (const Case& c :
       {Case{"ja_JP", true, "キャンセル", "はい(&Y)"}, Case{"en_US", false, "Cancel", "&Yes"}}) {
    SCOPED_TRACE(c.locale);
    // (Debian ships an English catalogue too, qt_en.qm: either way the texts are Qt's own.)
    const bool loaded = vanto::ui::qt::LoadQtTranslations(QLocale(QString::fromLatin1(c.locale)));
    if (c.translated) {
      EXPECT_TRUE(loaded);
    }
    QFileDialog dialog(nullptr, QStringLiteral("folder"));
    // The buttons and labels below exist as widgets only in Qt's own dialog, not in one the
    // desktop provides.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text(), QString::fromUtf8(c.cancel));
    auto* lookIn = dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"));
    ASSERT_NE(lookIn, nullptr);
    // The label has Qt's source text exactly when no translation is expected; the Japanese wording
    // itself is not compared.
    EXPECT_EQ(lookIn->text() == QStringLiteral("Look in:"), !c.translated)
        << lookIn->text().toStdString();
    QMessageBox box(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("q"),
                    QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(box.button(QMessageBox::Yes)->text(), QString::fromUtf8(c.yes));
  }
  // Translations are installed for the whole application, which the tests after this one share.
  vanto::ui::qt::LoadQtTranslations(QLocale::c());
}

// For the tests without the fixture; inside a TEST_F the fixture's own Touch hides this one. It
// makes the missing parent folders, so a test can name a deep path in one call.
void Touch(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
}

// The chooser's and the message boxes' text in a proportional Japanese face, not fontconfig's
// sans-serif (a fixed-pitch face under ja_JP where VL Gothic is installed).
TEST(QtFaces, TheApplicationFontIsTheFirstInstalledStandIn) {
  const QFont before = QApplication::font();
  vanto::ui::qt::PreferFaces(vanto::res::StandInFaces());
  const QFontInfo used(QApplication::font());
  // Latin set proportionally: an i narrower than an M (fontconfig calls VL Gothic, whose Latin
  // is fixed-pitch, no fixed-pitch face, so QFontInfo cannot tell).
  const QFontMetrics metrics(QApplication::font());
  // In a fixed-pitch face both widths would be equal.
  EXPECT_LT(metrics.horizontalAdvance(u'i'), metrics.horizontalAdvance(u'M'))
      << used.family().toStdString();
  // Only the face may change: the point size stays as the desktop or the platform set it.
  EXPECT_EQ(QApplication::font().pointSizeF(), before.pointSizeF());
  // The font belongs to the one QApplication of all tests, so the former one is put back.
  QApplication::setFont(before);
}

TEST(FolderScan, DepthLimitLinksCaseAndEntryBudget) {
  QTemporaryDir tmp;
  const fs::path root = fs::canonical(tmp.path().toStdString());
  Touch(root / "lib/VantoConfig.xml");
  Touch(root / "lib/1/2/3/4/VANTOCONFIG.XML");  // in any case, as Wine finds it
  Touch(root / "lib/1/2/3/4/5/VantoConfig.xml");
  Touch(root / "lib/exe-only/vantoconfig.exe");
  // A folder with the settings file's name does not make its parent a game folder.
  fs::create_directories(root / "lib/a-folder-of-that-name/VantoConfig.xml");
  Touch(root / "outside/Game/VantoConfig.xml");
  fs::create_directory_symlink(root / "outside/Game", root / "lib/linked");
  fs::create_directory_symlink(root / "outside", root / "lib/1/outside");
  // Leads back to the root of the search: if it were entered, the same folders would turn up again
  // under longer paths.
  fs::create_directory_symlink(root / "lib", root / "lib/1/2/loop");

  const std::vector<SearchRoot> roots{{root / "lib"}, {root / "missing"}};
  // The roots have the default depth 4, so lib/1/2/3/4 is just reached. The missing root is passed
  // over and does not fail the scan.
  EXPECT_EQ(FindSettingsFolders(roots),
            (std::vector<fs::path>{root / "lib", root / "lib/1/2/3/4", root / "lib/exe-only"}));
  // One level more brings in lib/1/2/3/4/5 and nothing else: the links stay closed at any depth.
  EXPECT_EQ(FindSettingsFolders({{root / "lib", 5}}),
            (std::vector<fs::path>{root / "lib", root / "lib/1/2/3/4", root / "lib/1/2/3/4/5",
                                   root / "lib/exe-only"}));
  // The budget counts the entries read: lib's own five and no more leave its subfolders unread.
  EXPECT_EQ(FindSettingsFolders(roots, 5), std::vector<fs::path>{root / "lib"});
  // With no budget not even the root itself is tested.
  EXPECT_EQ(FindSettingsFolders(roots, 0), std::vector<fs::path>{});
}

// A game installed by each launcher in its own prefix, at an installer's depth below drive_c.
TEST(FolderScan, EveryLaunchersWinePrefixIsSearchedToTheInstallersDepth) {
  QTemporaryDir tmp;
  const fs::path home = fs::canonical(tmp.path().toStdString());
  const fs::path data = home / ".local/share";
  const fs::path steam = data / "Steam";
  // The games lie one or two levels below the program folder: GOG Games/TALVERIN is one, Program
  // Files/Maker/Talverin two. The Lutris game is five levels below ~/Games, beyond that root's
  // depth 4, so it is found only through its prefix.
  const std::vector<fs::path> games{
      steam / "steamapps/compatdata/4242/pfx/drive_c/Program Files (x86)/Maker/TALVERIN",
      home / "Games/talverin/drive_c/Program Files/Maker/Talverin",  // Lutris
      home / "Games/Heroic/Prefixes/default/Talverin/drive_c/GOG Games/TALVERIN",
      data / "bottles/bottles/Talverin/drive_c/Games/Talverin",
      home / ".wine/drive_c/Program Files/Talverin",
  };
  // Only the Windows program, no settings file: a game that is installed but was never configured
  // must be found too.
  for (const fs::path& game : games) Touch(game / "VantoConfig.exe");
  fs::create_directories(steam / "steamapps/common");
  // Deeper than an installer puts a game: not searched.
  Touch(home / ".wine/drive_c/Program Files/Maker/Talverin/Bin/VantoConfig.xml");
  // Elsewhere in drive_c: not searched.
  Touch(home / ".wine/drive_c/users/u/Talverin/VantoConfig.xml");

  const std::vector<SearchRoot> roots = DefaultSearchRoots(home, data);
  // SearchRoot compares the depth as well, so this also checks that a program folder gets
  // kInstallerDepth and not the default 4.
  EXPECT_NE(std::find(roots.begin(), roots.end(),
                      SearchRoot{home / ".wine/drive_c/Program Files", kInstallerDepth}),
            roots.end());
  std::vector<fs::path> expected = games;
  std::sort(expected.begin(), expected.end());
  // The Bottles game is four levels below the bottles folder and one below its prefix's Games, so
  // two roots reach it; it still appears once.
  EXPECT_EQ(FindSettingsFolders(roots), expected);
}

TEST(FolderScan, SteamLibrariesOfTheNativeAndTheFlatpakSteam) {
  // The text is a raw string, so its backslashes are those of the file: the doubled one and the
  // escaped quotes are each undone once. The key in capitals counts too, and the values under
  // "apps" are not taken for paths.
  EXPECT_EQ(SteamLibraries(R"("libraryfolders" { "0" { "path" "/home/u/.local/share/Steam"
      "apps" { "1" "2" } } "1" { "PATH"	"/mnt/G\\a \"q\"" } })"),
            (std::vector<fs::path>{"/home/u/.local/share/Steam", "/mnt/G\\a \"q\""}));

  QTemporaryDir tmp;
  const fs::path home = fs::canonical(tmp.path().toStdString());
  const fs::path steam = home / ".var/app/com.valvesoftware.Steam/.local/share/Steam";
  fs::create_directories(steam / "steamapps/common");
  fs::create_directories(home / "Library/steamapps/common");
  fs::create_directories(home / "Games");
  {
    // In a block of its own, so that the file is closed and its text written out before
    // DefaultSearchRoots reads it.
    QFile vdf(QString::fromStdString((steam / "steamapps/libraryfolders.vdf").string()));
    ASSERT_TRUE(vdf.open(QIODevice::WriteOnly));
    vdf.write(("\"libraryfolders\"\n{\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" +
               (home / "Library").string() + "\"\n\t}\n}\n")
                  .c_str());
  }
  // Steam's own library comes first, then the one its file names, then ~/Games. The other places
  // are not there and drop out, and without compatdata or drive_c there is no prefix to add.
  EXPECT_EQ(
      DefaultSearchRoots(home, home / ".local/share"),
      (std::vector<SearchRoot>{
          {steam / "steamapps/common"}, {home / "Library/steamapps/common"}, {home / "Games"}}));
}

// One QApplication, made only when tests run, so that listing them needs no platform.
class QtEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override { m_app = std::make_unique<QApplication>(g_argc, g_argv); }
  // Destroyed here, while main() is still running, and not among the static objects at exit.
  void TearDown() override { m_app.reset(); }

 private:
  std::unique_ptr<QApplication> m_app;
};

}  // namespace

int main(int argc, char** argv) {
  // The chooser's texts in Japanese, as most tests read them; one test switches the locale.
  qputenv("LC_ALL", "ja_JP.UTF-8");
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new QtEnvironment);  // gtest owns environments
  return RUN_ALL_TESTS();
}
