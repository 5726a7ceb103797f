// The settings dialog's window menu (shown as a popup) and the About box it opens.
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "DialogFixture.h"
#include "resources/Version.h"

namespace vanto::test {
namespace {

using ui::IDCANCEL;
using ui::IDOK;

// The menu's entries as the tests compare them, ampersands included. The letter after the
// ampersand is the access key, which is why tests press C to close and A for the About box.
const QString kClose = QStringLiteral("閉じる(&C)");
const QString kAboutEntry = QStringLiteral("バージョン情報 VantoConfig(&A)...");

// What the X11 platform does with the Menu key: a keyboard context-menu event to the focus.
void PressMenuKey(QDialog& window) {
  // The event goes to the focused control first, as a real key would, and to the window itself
  // when nothing has the focus.
  QWidget* focus = window.focusWidget() != nullptr ? window.focusWidget() : &window;
  QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(1, 1),
                          focus->mapToGlobal(QPoint(1, 1)));
  // sendEvent delivers at once and does not take ownership, so the event can live on the stack.
  QApplication::sendEvent(focus, &event);
}

QPoint Background() { return QPoint(2, 2); }  // left of and above every control

// Counts visible boxes only, since a closed box that is not yet destroyed can still be among the
// top-level widgets.
int VisibleAboutBoxes() {
  int count = 0;
  for (const QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->isVisible() && widget->windowTitle() == kAboutTitle) ++count;
  }
  return count;
}

// ---- opening the menu --------------------------------------------------------------------------

enum class Opener { RightClickBackground, RightClickLabel, ShiftF10, MenuKey, AltSpace };
// Lets a failing test name its parameter in words. The enumerator's value is the index into the
// names, so both lists must keep the same order, and a new enumerator needs a name here.
void PrintTo(Opener opener, std::ostream* os) {
  static const char* const names[] = {"right click on the background", "right click on a label",
                                      "Shift+F10", "Menu key", "Alt+Space"};
  *os << names[static_cast<int>(opener)];
}

class WindowMenuOpener : public DialogFixture, public ::testing::WithParamInterface<Opener> {};

TEST_P(WindowMenuOpener, ShowsCloseSeparatorAndAbout) {
  Run(0, 0, 0, [&](QDialog& window) {
    QStringList texts;
    // The opener runs inside PopupOpens, which reports whether a menu appeared and fills in its
    // entries, a separator as "-".
    const bool opened = PopupOpens(
        [&] {
          switch (GetParam()) {
            case Opener::RightClickBackground:
              Click(window, Qt::RightButton, Background());
              break;
            case Opener::RightClickLabel:
              // A label has no menu of its own, so a right click on it must bring up the window's
              // menu just as the background does.
              Click(*window.findChild<QLabel*>(), Qt::RightButton);
              break;
            case Opener::ShiftF10:
              Key(window, Qt::Key_F10, Qt::ShiftModifier);
              break;
            case Opener::MenuKey:
              PressMenuKey(window);
              break;
            case Opener::AltSpace:
              Key(window, Qt::Key_Space, Qt::AltModifier);
              break;
          }
        },
        &texts);
    EXPECT_TRUE(opened);
    // Compares the whole list, so an extra, missing or reordered entry fails as well.
    EXPECT_EQ(texts, (QStringList{kClose, "-", kAboutEntry}));
    Key(window, Qt::Key_Escape);
  });
  EXPECT_TRUE(m_dlg.m_sysCommands.empty()) << "closing the menu chooses nothing";
}

INSTANTIATE_TEST_SUITE_P(MouseAndKeys, WindowMenuOpener,
                         ::testing::Values(Opener::RightClickBackground, Opener::RightClickLabel,
                                           Opener::ShiftF10, Opener::MenuKey, Opener::AltSpace));

TEST_F(DialogFixture, ControlsKeepTheirOwnMenus) {
  Run(0, 0, 0, [&](QDialog& window) {
    EXPECT_TRUE(NoPopupOpens([&] { Click(*Ok(), Qt::RightButton); })) << "a button has no menu";
    EXPECT_TRUE(NoPopupOpens([&] { Click(*UseYuv(), Qt::RightButton); }));

    // The adapter field's own edit menu, by mouse and by keyboard.
    QStringList texts;
    // The click goes to the line edit inside the combo box, the part that owns the edit menu. The
    // missing Close entry is what tells that menu from the window's.
    EXPECT_TRUE(PopupOpens([&] { Click(*Adapter()->lineEdit(), Qt::RightButton); }, &texts));
    EXPECT_FALSE(texts.contains(kClose)) << texts.join('|').toStdString();
    // The two lambdas have different types, so std::function is needed to hold them in one list.
    for (const auto& press : std::initializer_list<std::function<void()>>{
             [&] { Key(window, Qt::Key_F10, Qt::ShiftModifier); }, [&] { PressMenuKey(window); }}) {
      // The keys go to the field that has the focus: it is given again, and waited for, after
      // the last menu has closed and given the focus back to whichever widget it came from.
      window.activateWindow();
      Adapter()->setFocus(Qt::TabFocusReason);
      // Either the combo box or its inner line edit may report the focus, and both count. Without
      // the wait, the key could go to another widget and open the window's menu instead.
      ASSERT_TRUE(QTest::qWaitFor(
          [&] { return Adapter()->hasFocus() || Adapter()->lineEdit()->hasFocus(); }, 20000))
          << "the adapter field never got the focus";
      // Emptied so that entries left from the previous menu cannot satisfy the checks below.
      texts.clear();
      EXPECT_TRUE(PopupOpens(press, &texts));
      EXPECT_FALSE(texts.isEmpty());
      EXPECT_FALSE(texts.contains(kClose)) << texts.join('|').toStdString();
    }
    Key(window, Qt::Key_Escape);
  });
}

TEST_F(DialogFixture, CloseInTheWindowMenuIsCancel) {
  // No Escape is sent here: the Close entry alone has to end the dialog and make Run return.
  const auto result = Run(0, 0, 0, [&](QDialog& window) {
    WhenPopup([](QMenu& menu) { Key(menu, Qt::Key_C); });  // the entry's access key
    Key(window, Qt::Key_F10, Qt::ShiftModifier);
  });
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_EQ(m_dlg.m_sysCommands, std::vector<ui::UINT>{ui::SC_CLOSE});
}

// ---- the About box -----------------------------------------------------------------------------

enum class AboutClose { OkButton, Enter, Escape, CloseBox, ItsWindowMenu };
// As with the openers, the value is the index into the names, so the order must match the
// enumeration.
void PrintTo(AboutClose way, std::ostream* os) {
  static const char* const names[] = {"OK", "Enter", "Escape", "close box", "its window menu"};
  *os << names[static_cast<int>(way)];
}

class AboutBox : public DialogFixture, public ::testing::WithParamInterface<AboutClose> {};

TEST_P(AboutBox, OpensOwnedAndModalAndClosesLeavingEverythingAsItWas) {
  // All three settings start at 1, so a box that reset one of them to 0 would show in the checks
  // after it closes and again in the stored results.
  const auto result = Run(1, 1, 1, [&](QDialog& window) {
    bool opened = false;
    WhenPopup([](QMenu& menu) { Key(menu, Qt::Key_A); });
    WhenModal(
        [&](QDialog& about) {
          opened = true;
          EXPECT_EQ(about.windowTitle(), kAboutTitle);
          EXPECT_EQ(about.parentWidget(), &window) << "owned by the settings dialog";
          // The OK button must have the focus when the box opens; the cast gives null if another
          // kind of widget has it.
          auto* ok = qobject_cast<QPushButton*>(about.focusWidget());
          ASSERT_NE(ok, nullptr);
          EXPECT_EQ(ok->text(), "OK");
          QStringList lines;
          for (const QLabel* label : about.findChildren<QLabel*>()) lines << label->text();
          EXPECT_TRUE(lines.contains("Version " VANTO_VERSION)) << lines.join(" | ").toStdString();

          // The settings dialog takes no input meanwhile.
          Click(*Cancel());
          // Together with the click on Cancel, this would end the dialog with IDCANCEL if it got
          // through. The later click on OK and the IDOK result depend on both being blocked.
          Key(window, Qt::Key_Escape);
          EXPECT_TRUE(window.isVisible());
          EXPECT_EQ(QApplication::activeModalWidget(), &about);

          switch (GetParam()) {
            case AboutClose::OkButton:
              Click(*ok);
              break;
            case AboutClose::Enter:
              Key(about, Qt::Key_Return);
              break;
            case AboutClose::Escape:
              Key(about, Qt::Key_Escape);
              break;
            case AboutClose::CloseBox:
              // Closes the native window, the way a close box does, and so takes a different path
              // from the keys and the button.
              about.windowHandle()->close();
              break;
            case AboutClose::ItsWindowMenu:
              // The box has a window menu of its own, whose C entry must close the box and leave
              // its owner open.
              WhenPopup([](QMenu& menu) { Key(menu, Qt::Key_C); });
              Key(about, Qt::Key_F10, Qt::ShiftModifier);
              break;
          }
        },
        &window);
    // The menu, the About box and its closing all happen during this key press, so the lines below
    // see the state after the box has gone.
    Key(window, Qt::Key_F10, Qt::ShiftModifier);

    EXPECT_TRUE(opened);
    EXPECT_EQ(VisibleAboutBoxes(), 0);
    EXPECT_EQ(QApplication::activeModalWidget(), &window) << "the settings dialog runs on";
    EXPECT_EQ(Format()->currentIndex(), 1);
    EXPECT_EQ(Adapter()->currentIndex(), 1);
    EXPECT_TRUE(UseYuv()->isChecked());
    EXPECT_EQ(window.focusWidget(), Ok());
    Click(*Ok());
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(m_dlg.m_nFormatIndex, 1);
  EXPECT_EQ(m_dlg.m_nAdapterIndex, 1);
  EXPECT_EQ(m_dlg.m_bUseYUV, 1);
  // Exactly one command is recorded: neither the input tried meanwhile nor the box's own Close may
  // add another to the settings dialog's list.
  EXPECT_EQ(m_dlg.m_sysCommands, std::vector<ui::UINT>{IDM_ABOUTBOX});
}

INSTANTIATE_TEST_SUITE_P(EveryWay, AboutBox,
                         ::testing::Values(AboutClose::OkButton, AboutClose::Enter,
                                           AboutClose::Escape, AboutClose::CloseBox,
                                           AboutClose::ItsWindowMenu));

TEST_F(DialogFixture, TwoChoicesOpenTwoBoxesOneAfterTheOther) {
  // Counts the handler's runs. It is compared right after each click, so the second box must open
  // anew, while the visible count of 1 shows that the first is gone.
  int boxes = 0;
  Run(0, 0, 0, [&](QDialog& window) {
    for (int i = 0; i < 2; ++i) {
      WhenPopup([](QMenu& menu) { Key(menu, Qt::Key_A); });
      WhenModal(
          [&](QDialog& about) {
            ++boxes;
            EXPECT_EQ(VisibleAboutBoxes(), 1);
            Key(about, Qt::Key_Escape);
          },
          &window);
      Click(window, Qt::RightButton, Background());
      EXPECT_EQ(boxes, i + 1);
    }
    Key(window, Qt::Key_Escape);
  });
  EXPECT_EQ(boxes, 2);
}

// One command id and its expected effect. With both flags false the command must change nothing,
// and the dialog stays open until OK is clicked.
struct SysCommandCase {
  ui::UINT id;
  bool opensAbout;
  bool cancels;
};
void PrintTo(const SysCommandCase& c, std::ostream* os) { *os << "command " << c.id; }

class SysCommands : public DialogFixture, public ::testing::WithParamInterface<SysCommandCase> {};

// Ids 16 to 31 are 0x10 to 0x1F and differ only in their low four bits, which do not count: 17 and
// 31 act as 16, while 32 does not. In the same way SC_CLOSE | 3 still cancels.
TEST_P(SysCommands, OpenTheAboutBoxForIds16To31AndGetTheDefaultOtherwise) {
  const SysCommandCase c = GetParam();
  bool opened = false;
  const auto result = Run(0, 0, 0, [&](QDialog& window) {
    if (c.opensAbout) {
      WhenModal(
          [&](QDialog& about) {
            opened = true;
            Key(about, Qt::Key_Escape);
          },
          &window);
    }
    ui::EventArgs args;
    args.nID = c.id;
    // Hands the command straight to the dialog object, so ids that no menu entry has can be tried
    // too.
    m_dlg.Dispatch(ui::Event::SysCommand, 0, 0, args);
    // In a cancelling case OK is not clicked, so the result can come only from the command. In the
    // others, the settings dialog still being the active modal window shows that no box is left
    // open.
    if (!c.cancels) {
      EXPECT_EQ(QApplication::activeModalWidget(), &window);
      Click(*Ok());
    }
  });
  EXPECT_EQ(opened, c.opensAbout);
  EXPECT_EQ(result, c.cancels ? IDCANCEL : IDOK);
}

// Takes both ends of the About range and the ids 32 and 0 outside it, then a system command that
// is not Close, and Close with and without low bits.
INSTANTIATE_TEST_SUITE_P(
    Ids, SysCommands,
    ::testing::Values(SysCommandCase{16, true, false}, SysCommandCase{17, true, false},
                      SysCommandCase{31, true, false}, SysCommandCase{32, false, false},
                      SysCommandCase{0, false, false}, SysCommandCase{0xF010, false, false},
                      SysCommandCase{ui::SC_CLOSE, false, true},
                      SysCommandCase{ui::SC_CLOSE | 3, false, true}));

}  // namespace
}  // namespace vanto::test
