// The settings dialog on real widgets: the values it shows and gives back, the notifications
// that change them, and the keys that end it.
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <new>

#include "DialogFixture.h"

namespace vanto::test {
namespace {

using ui::IDCANCEL;
using ui::IDOK;

// The control itself need not hold the focus: an editable combo box may pass it to its inner line
// edit, so a focused descendant counts as well. A null focus widget gives false instead of being
// compared.
bool HasFocus(const QWidget* focus, const QWidget* control) {
  return focus != nullptr && (focus == control || control->isAncestorOf(focus));
}

// A pick from the dropped-down list with the mouse.
void PickWithMouse(QComboBox& combo, int row) {
  combo.showPopup();
  QAbstractItemView* list = combo.view();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
  // The list ignores a release that comes too soon after it opened (the opening click's own).
  QTest::qWait(QApplication::doubleClickInterval() + 50);
  // visualRect gives viewport coordinates, so the click goes to the viewport and not to the list
  // view around it.
  Click(*list->viewport(), Qt::LeftButton, list->visualRect(list->model()->index(row, 0)).center());
  // Waits for the list to close, so that the caller's next key or click reaches the dialog and not
  // the popup.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !list->window()->isVisible(); }));
}

// ---- values in and out -------------------------------------------------------------------------

struct Preset {
  // What goes into the run, and what must come out again; formatField, adapterField and checked
  // are what the controls show for it.
  int format, adapter, yuv;
  QString formatField, adapterField;
  bool checked;
};
// GoogleTest finds PrintTo through the parameter's namespace and uses it to describe the failing
// case instead of dumping bytes.
void PrintTo(const Preset& p, std::ostream* os) {
  *os << "format " << p.format << ", adapter " << p.adapter << ", yuv " << p.yuv;
}

class InitialValues : public DialogFixture, public ::testing::WithParamInterface<Preset> {};

TEST_P(InitialValues, ShowInTheControlsAndComeBackUnchangedOnOk) {
  const Preset p = GetParam();
  const auto result = Run(p.format, p.adapter, p.yuv, [&](QDialog&) {
    // A failed ASSERT returns from the script lambda alone, which skips the click on OK; the count
    // is checked first because the item texts below rely on it.
    ASSERT_EQ(Format()->count(), 2);
    EXPECT_EQ(Format()->itemText(0), kFormat32);
    EXPECT_EQ(Format()->itemText(1), kFormat16);
    EXPECT_EQ(Format()->currentText(), p.formatField);
    ASSERT_EQ(Adapter()->count(), 2);
    EXPECT_EQ(Adapter()->lineEdit()->text(), p.adapterField);
    EXPECT_EQ(UseYuv()->isChecked(), p.checked);
    Click(*Ok());
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(m_dlg.m_nFormatIndex, p.format);
  EXPECT_EQ(m_dlg.m_nAdapterIndex, p.adapter);
  EXPECT_EQ(m_dlg.m_bUseYUV, p.yuv);
}

// Any non-zero yuv shows as a ticked box, and with no click on it the number is not reduced to 1:
// 2 comes back as 2, and -1 as -1.
INSTANTIATE_TEST_SUITE_P(
    Presets, InitialValues,
    ::testing::Values(Preset{0, 0, 0, kFormat32, "Adapter A", false},
                      Preset{1, 1, 1, kFormat16, "Adapter B", true},
                      // Values that no entry matches show as empty fields and come back as given.
                      Preset{5, -1, 2, "", "", true}, Preset{-1, 2, -1, "", "", true}));

struct Clicks {
  bool withSpace;
  int count;
  int expected;
};
void PrintTo(const Clicks& c, std::ostream* os) {
  *os << c.count << (c.withSpace ? " x Space" : " x mouse");
}

class YuvBox : public DialogFixture, public ::testing::WithParamInterface<Clicks> {};

// The run starts with yuv at 2, which shows as ticked. The first click unticks the box and gives
// 0, the second ticks it and gives 1, so the original 2 does not return.
TEST_P(YuvBox, FollowsTheBoxAfterEachClick) {
  const Clicks c = GetParam();
  const auto result = Run(0, 0, 2, [&](QDialog& window) {
    UseYuv()->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < c.count; ++i) {
      if (c.withSpace) {
        Key(window, Qt::Key_Space);
      } else {
        Click(*UseYuv());
      }
      // Checked inside the loop because the value has to change with each click, not just when OK
      // ends the dialog.
      EXPECT_EQ(m_dlg.m_bUseYUV, UseYuv()->isChecked() ? 1 : 0) << "after click " << i + 1;
    }
    Click(*Ok());
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(m_dlg.m_bUseYUV, c.expected);
}

INSTANTIATE_TEST_SUITE_P(MouseAndSpace, YuvBox,
                         ::testing::Values(Clicks{false, 1, 0}, Clicks{false, 2, 1},
                                           Clicks{true, 1, 0}, Clicks{true, 2, 1}));

TEST_F(DialogFixture, PicksByArrowKeysAndMouseReachTheValues) {
  const auto result = Run(0, 0, 0, [&](QDialog& window) {
    Format()->setFocus(Qt::TabFocusReason);
    Key(window, Qt::Key_Down);
    EXPECT_EQ(m_dlg.m_nFormatIndex, 1);
    Key(window, Qt::Key_Down);  // past the last entry: nothing changes
    EXPECT_EQ(m_dlg.m_nFormatIndex, 1);
    Key(window, Qt::Key_Up);
    EXPECT_EQ(m_dlg.m_nFormatIndex, 0);
    // Leaves the format at 1, so the check after the run tells a kept pick from the starting value
    // 0.
    Key(window, Qt::Key_Down);

    PickWithMouse(*Adapter(), 1);
    EXPECT_EQ(m_dlg.m_nAdapterIndex, 1);
    // Index 0 has to be reported like any other pick, although it is also the value the run
    // started with.
    PickWithMouse(*Adapter(), 0);  // and back to the first
    EXPECT_EQ(m_dlg.m_nAdapterIndex, 0);
    Adapter()->setFocus(Qt::TabFocusReason);
    Key(window, Qt::Key_Down);
    EXPECT_EQ(m_dlg.m_nAdapterIndex, 1);
    Click(*Ok());
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(m_dlg.m_nFormatIndex, 1);
  EXPECT_EQ(m_dlg.m_nAdapterIndex, 1);
}

TEST_F(DialogFixture, TheProgramsOwnSelectionsSendNoNotification) {
  const auto result = Run(0, 0, 0, [&](QDialog&) {
    // These wrappers are pointed by hand at the running dialog's controls, so the calls below take
    // the program's path to a control, not the user's.
    ui::CComboBox format;
    format.m_hWnd = ui::backend::GetDlgItem(m_dlg.m_hWnd, IDC_FORMAT);
    ui::CComboBox adapter;
    adapter.m_hWnd = ui::backend::GetDlgItem(m_dlg.m_hWnd, IDC_ADAPTER);
    ui::CButton yuv;
    yuv.m_hWnd = ui::backend::GetDlgItem(m_dlg.m_hWnd, IDC_USEYUV);

    EXPECT_EQ(format.SetCurSel(1), 1);
    EXPECT_EQ(format.GetCurSel(), 1);
    yuv.SetCheck(ui::BST_CHECKED);
    EXPECT_EQ(yuv.GetCheck(), ui::BST_CHECKED);
    // The list now shows entry 1 and the box is ticked, yet both values are still 0: they change
    // through notifications, and a selection made by the program sends none.
    EXPECT_EQ(m_dlg.m_nFormatIndex, 0);
    EXPECT_EQ(m_dlg.m_bUseYUV, 0);

    // An index the list doesn't hold leaves no selection and an empty field.
    for (const int outside : {2, -1, 1000}) {
      // For -1 too the result is CB_ERR, although clearing the selection is just what happened;
      // callers can't tell the two apart by the return value.
      EXPECT_EQ(format.SetCurSel(outside), ui::CB_ERR);
      EXPECT_EQ(format.GetCurSel(), ui::CB_ERR);
      EXPECT_EQ(Format()->currentText(), "");
      EXPECT_EQ(adapter.SetCurSel(outside), ui::CB_ERR);
      EXPECT_EQ(adapter.GetCurSel(), ui::CB_ERR);
      EXPECT_EQ(Adapter()->lineEdit()->text(), "");
    }
    // Adding keeps the selection, as a list box does, and gives the new entry's index.
    EXPECT_EQ(adapter.AddString(u"Adapter C"), 2);
    EXPECT_EQ(adapter.GetCount(), 3);
    EXPECT_EQ(adapter.GetCurSel(), ui::CB_ERR);
    Click(*Ok());
  });
  EXPECT_EQ(result, IDOK);
  // OK does not read the controls back. The lists have no selection and the box is ticked by now,
  // but the values are still the three zeros passed in.
  EXPECT_EQ(m_dlg.m_nFormatIndex, 0);
  EXPECT_EQ(m_dlg.m_nAdapterIndex, 0);
  EXPECT_EQ(m_dlg.m_bUseYUV, 0);
}

// Entries are told apart by index, not by text: a lookup of "Same GPU" would find entry 0 where
// the run asks for 1.
TEST_F(DialogFixture, TwoAdaptersWithOneDescriptionAreTwoEntries) {
  SetAdapterNames({"Same GPU", "Same GPU"});
  const auto result = Run(0, 1, 0, [&](QDialog& window) {
    ASSERT_EQ(Adapter()->count(), 2);
    EXPECT_EQ(Adapter()->currentIndex(), 1);
    Adapter()->setFocus(Qt::TabFocusReason);
    Key(window, Qt::Key_Up);
    EXPECT_EQ(m_dlg.m_nAdapterIndex, 0);
    Key(window, Qt::Key_Down);
    EXPECT_EQ(m_dlg.m_nAdapterIndex, 1);
    Click(*Ok());
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(m_dlg.m_nAdapterIndex, 1);
}

// ---- the adapter field's typed text ------------------------------------------------------------

struct Typing {
  QString text;
  bool leaveWithTab;  // else Enter ends the dialog from inside the field
};
void PrintTo(const Typing& t, std::ostream* os) {
  *os << '"' << t.text.toStdString() << (t.leaveWithTab ? "\" then Tab" : "\" then Enter");
}

class TypedText : public DialogFixture, public ::testing::WithParamInterface<Typing> {};

// Typing "Adapter B" spells out the second entry exactly, and still the index stays 0 in both ways
// of leaving the field. The typed text is display only.
TEST_P(TypedText, IsNeverReadAddedOrMatched) {
  const Typing t = GetParam();
  const auto result = Run(0, 0, 0, [&](QDialog& window) {
    for (int i = 0; i < 3; ++i) Key(window, Qt::Key_Tab);  // OK -> Cancel -> format -> adapter
    ASSERT_TRUE(HasFocus(window.focusWidget(), Adapter()));
    // The field holds "Adapter A" here. Reaching it by Tab selects that text, so typing replaces
    // it and the field ends up with the typed text alone.
    Type(window, t.text);
    EXPECT_EQ(Adapter()->lineEdit()->text(), t.text) << "no completion";
    if (t.leaveWithTab) {
      Key(window, Qt::Key_Tab);
      // Leaving the field is where an editable combo box could adopt a matching entry or insert a
      // new one; the unchanged index and count rule out both.
      EXPECT_EQ(Adapter()->currentIndex(), 0);
      EXPECT_EQ(Adapter()->count(), 2);
      Click(*Ok());
    } else {
      Key(window, Qt::Key_Return);
    }
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(m_dlg.m_nAdapterIndex, 0);
}

INSTANTIATE_TEST_SUITE_P(OtherEntryAndPrefix, TypedText,
                         ::testing::Values(Typing{"Adapter B", false}, Typing{"Adapter B", true},
                                           Typing{"Ad", false}, Typing{"New Adapter", true}));

TEST_F(DialogFixture, AdapterFieldTakesNoMoreTextThanFits) {
  // The parentheses matter: with braces this would be a string of the two characters 100 and 'M',
  // not a hundred Ms.
  const std::string wide(100, 'M');
  SetAdapterNames({"Adapter A", wide});
  Run(0, 1, 0, [&](QDialog& window) {
    QLineEdit* field = Adapter()->lineEdit();
    // An entry wider than the field is shown from its start, can be shortened but not lengthened.
    EXPECT_EQ(field->text(), QString::fromStdString(wide));
    EXPECT_EQ(field->cursorPosition(), 0);
    Adapter()->setFocus(Qt::TabFocusReason);
    // Moves to the end and drops the selection that Tab focus makes; otherwise the next key would
    // replace the whole text instead of trying to lengthen it.
    Key(window, Qt::Key_End);
    Type(window, "i");
    // Even a narrow letter is refused, since the text is already wider than the field.
    EXPECT_EQ(field->text().size(), 100);
    Key(window, Qt::Key_Backspace);
    EXPECT_EQ(field->text().size(), 99);

    Key(window, Qt::Key_A, Qt::ControlModifier);
    Key(window, Qt::Key_Delete);
    // 120 wide letters are more than the field can show, so some are taken and the rest refused.
    // How many depends on the font, hence the bounds below instead of a fixed count.
    Type(window, QString(120, 'W'));
    const QString taken = field->text();
    EXPECT_GT(taken.size(), 0);
    EXPECT_LT(taken.size(), 120);
    EXPECT_LE(field->fontMetrics().horizontalAdvance(taken), field->width());
    Type(window, "W");
    EXPECT_EQ(field->text(), taken) << "no room for one more";
    Key(window, Qt::Key_Backspace);
    // Removing a letter works at the limit too; a full field must not block shortening.
    EXPECT_EQ(field->text(), taken.chopped(1));
    Key(window, Qt::Key_Escape);
  });
  EXPECT_EQ(m_dlg.m_nAdapterIndex, 1);
}

// ---- ending the run ----------------------------------------------------------------------------

struct EnterCase {
  int focusId;
  ui::INT_PTR expected;
};
void PrintTo(const EnterCase& e, std::ostream* os) { *os << "focus on control " << e.focusId; }

class EnterKey : public DialogFixture, public ::testing::WithParamInterface<EnterCase> {};

// The focus is moved straight to the control by id, then Enter is sent to the window, so each case
// differs in nothing but where the focus was.
TEST_P(EnterKey, PressesTheDefaultButton) {
  const EnterCase e = GetParam();
  const auto result = Run(0, 0, 0, [&](QDialog& window) {
    ControlOf<QWidget>(m_dlg, e.focusId)->setFocus(Qt::TabFocusReason);
    Key(window, Qt::Key_Return);
  });
  EXPECT_EQ(result, e.expected);
}

INSTANTIATE_TEST_SUITE_P(
    FromEachControl, EnterKey,
    ::testing::Values(EnterCase{IDOK_ID, IDOK},
                      EnterCase{IDCANCEL_ID, IDCANCEL},  // focus makes it default
                      EnterCase{IDC_FORMAT, IDOK}, EnterCase{IDC_ADAPTER, IDOK},
                      EnterCase{IDC_USEYUV, IDOK}));

enum class CancelWay { Escape, CancelButton, CloseBox };
void PrintTo(CancelWay way, std::ostream* os) {
  *os << (way == CancelWay::Escape         ? "Escape"
          : way == CancelWay::CancelButton ? "Cancel"
                                           : "close box");
}

class CancelWays : public DialogFixture, public ::testing::WithParamInterface<CancelWay> {};

// A format pick and a click on the box come first, so that each way of cancelling is tried on a
// dialog with changes in it.
TEST_P(CancelWays, EndTheRunWithCancelWhateverChanged) {
  const auto result = Run(0, 0, 0, [&](QDialog& window) {
    Format()->setFocus(Qt::TabFocusReason);
    Key(window, Qt::Key_Down);
    Click(*UseYuv());
    switch (GetParam()) {
      case CancelWay::Escape:
        Key(window, Qt::Key_Escape);
        break;
      case CancelWay::CancelButton:
        Click(*Cancel());
        break;
      case CancelWay::CloseBox:
        // Closing the QWindow takes the window system's route to the dialog. The handle exists
        // because the script runs once the window is up.
        window.windowHandle()->close();  // as the window manager's close box asks
        break;
    }
  });
  EXPECT_EQ(result, IDCANCEL);
  // The close box goes to the dialog as the system command Close; the other ways do not.
  const bool closeBox = GetParam() == CancelWay::CloseBox;
  // Both branches name the vector type because a bare braced list can't be an operand of the
  // conditional operator.
  EXPECT_EQ(m_dlg.m_sysCommands,
            closeBox ? std::vector<ui::UINT>{ui::SC_CLOSE} : std::vector<ui::UINT>{});
}

INSTANTIATE_TEST_SUITE_P(EscapeButtonAndCloseBox, CancelWays,
                         ::testing::Values(CancelWay::Escape, CancelWay::CancelButton,
                                           CancelWay::CloseBox));

TEST_F(DialogFixture, FocusStartsOnOkAndTabFollowsTheTemplateOrder) {
  Run(0, 0, 0, [&](QDialog& window) {
    EXPECT_EQ(window.focusWidget(), Ok());
    // Starts after OK, which has the focus at first, and ends on OK again to show that Tab wraps
    // round. Shift+Tab from there must then step back to the check box.
    const QWidget* order[] = {Cancel(), Format(), Adapter(), UseYuv(), Ok()};
    for (const QWidget* next : order) {
      Key(window, Qt::Key_Tab);
      EXPECT_TRUE(HasFocus(window.focusWidget(), next))
          << "expected " << next->metaObject()->className() << ", focus on "
          << (window.focusWidget() ? window.focusWidget()->metaObject()->className() : "none");
    }
    Key(window, Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_TRUE(HasFocus(window.focusWidget(), UseYuv()));
    Key(window, Qt::Key_Escape);
  });
}

// ---- the framework's window creation -----------------------------------------------------------

// A dialog on the About box's template that logs its creation and initialisation.
class CProbeDlg : public ui::CDialog {
 public:
  // createResult is what OnCreate answers: 0 lets creation go on, -1 refuses it. A bindId of 0
  // leaves out the control binding.
  explicit CProbeDlg(int createResult, int bindId = 0)
      : ui::CDialog(IDD_ABOUTBOX), m_createResult(createResult), m_bindId(bindId) {}
  std::vector<std::string> m_log;

  ui::BOOL OnInitDialog() override {
    m_log.push_back("init");
    return CDialog::OnInitDialog();
  }

 protected:
  // Not an override: it is reached through the ON_WM_CREATE entry in the message map below, and
  // without that entry "create" would be missing from the log.
  int OnCreate(ui::LPCREATESTRUCT) {
    // The log text also records whether m_hWnd was already set, so the tests' comparison with
    // "create" fails if the handler runs too early.
    m_log.push_back(m_hWnd != nullptr ? "create" : "create without a window");
    return m_createResult;
  }
  void DoDataExchange(ui::CDataExchange* pDX) override {
    if (m_bindId != 0) DDX_Control(pDX, m_bindId, m_bound);
  }

 private:
  int m_createResult;
  int m_bindId;
  ui::CWnd m_bound;

  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CProbeDlg, ui::CDialog)
ON_WM_CREATE()
END_MESSAGE_MAP()

TEST(DialogCreation, CreateComesBeforeInitialisation) {
  CProbeDlg dlg(0);
  const auto result = RunModal(dlg, [&](QDialog& window) { Key(window, Qt::Key_Return); });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(dlg.m_log, (std::vector<std::string>{"create", "init"}));
}

// The script is not expected to run. If the window does appear, it notes that and rejects the
// dialog, so the test fails on its checks instead of hanging.
TEST(DialogCreation, RefusedCreationGivesMinusOneAndNoWindow) {
  CProbeDlg dlg(-1);
  bool shown = false;
  const auto result = RunModal(dlg, [&](QDialog& window) {
    shown = true;
    window.reject();
  });
  EXPECT_EQ(result, -1);
  EXPECT_FALSE(shown);
  // There is no "init" entry: a refused creation must stop before OnInitDialog.
  EXPECT_EQ(dlg.m_log, std::vector<std::string>{"create"});
  EXPECT_EQ(dlg.m_hWnd, nullptr);
}

TEST(DialogCreation, AControlThatCannotBeBoundGivesMinusOne) {
  // Creation itself succeeds here with 0; it is the binding of id 4242 that has to fail, and
  // before the window is shown.
  CProbeDlg dlg(0, 4242);
  bool shown = false;
  const auto result = RunModal(dlg, [&](QDialog& window) {
    shown = true;
    window.reject();
  });
  EXPECT_EQ(result, -1);
  EXPECT_FALSE(shown);
}

}  // namespace
}  // namespace vanto::test

namespace vanto::test {
namespace {

// The program runs its dialog once, but a dialog object must not keep the handles of a window
// that is gone: a second run binds the new controls and fills them as the first did.
TEST_F(DialogFixture, ASecondRunBindsTheNewControls) {
  // The first run uses other values than the second for the format and the box, so anything left
  // over from it would show up in the checks below.
  ASSERT_EQ(Run(1, 1, 1, [&](QDialog&) { Click(*Cancel()); }), IDCANCEL);
  const auto result = Run(0, 1, 0, [&](QDialog&) {
    ASSERT_EQ(Format()->count(), 2) << "the new format list is filled once";
    EXPECT_EQ(Format()->currentText(), kFormat32);
    ASSERT_EQ(Adapter()->count(), 2);
    EXPECT_EQ(Adapter()->lineEdit()->text(), "Adapter B");
    EXPECT_FALSE(UseYuv()->isChecked());
    Click(*UseYuv());
    Click(*Ok());
  });
  EXPECT_EQ(result, IDOK);
  // The box started unticked, so one click must give 1; a handler still holding the first run's
  // control could not see that tick.
  EXPECT_EQ(m_dlg.m_bUseYUV, 1) << "the handler read the new check box";
}

}  // namespace
}  // namespace vanto::test

namespace vanto::test {
namespace {

// A handler that runs out of memory (or fails otherwise) ends the dialog; the exception comes
// out of DoModal, where the start-up routine catches it, and never crosses Qt's event loop.
class CFailingOkDlg : public ui::CDialog {
 public:
  CFailingOkDlg() : ui::CDialog(IDD_ABOUTBOX) {}
  // Does not call the base class, so nothing but the exception can end this dialog.
  void OnOK() override { throw std::bad_alloc(); }
};

TEST(DialogHandlers, AnExceptionEndsTheDialogAndComesOutOfDoModal) {
  CFailingOkDlg dlg;
  // Enter presses the default button, which leads to OnOK. The exception has to arrive here with
  // its own type, not as a result code.
  EXPECT_THROW(RunModal(dlg, [&](QDialog& window) { Key(window, Qt::Key_Return); }),
               std::bad_alloc);
  // Leaving by exception must clean up as a normal end does: the handle is cleared and no modal
  // window is left to block input.
  EXPECT_EQ(dlg.m_hWnd, nullptr);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the window is gone";
}

}  // namespace
}  // namespace vanto::test
