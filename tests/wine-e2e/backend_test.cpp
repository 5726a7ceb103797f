// The Win32 window backend on real dialogs made from the program's resources (linked into this
// test), run under Wine. A second thread plays the user: it waits for the dialog and drives it
// with the messages that a real control sends (keys to the combo box, clicks on buttons, system
// commands), while the dialog's own thread runs the modal loop.

// The program's headers before the Win32 ones, which define many of their names as macros.
#include "platform/StatusError.h"
#include "platform/ui/Framework.h"
#include "resources/DialogTemplates.h"
#include "resources/resource.h"
// (the order above matters)
#include "platform/ui/win32/Win32.h"
//
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/ui/win32/DialogFont.h"

// The event tables below name the framework's notification codes, which are Win32 macros too.
#undef BN_CLICKED
#undef CBN_SELCHANGE

namespace vanto::ui {
namespace {

using namespace std::chrono_literals;

// Waits for a visible top-level dialog of this process with that title, until stop is set.
::HWND WaitForDialog(const wchar_t* title, ::HWND notThis = nullptr,
                     const std::atomic<bool>* stop = nullptr) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline && !(stop != nullptr && *stop)) {
    ::HWND found = ::FindWindowExW(nullptr, nullptr, L"#32770", title);
    while (found != nullptr && found == notThis) {
      found = ::FindWindowExW(nullptr, found, L"#32770", title);
    }
    if (found != nullptr && ::IsWindowVisible(found)) return found;
    std::this_thread::sleep_for(10ms);
  }
  return nullptr;
}

// Runs dlg modally while drive(hDlg) plays the user on another thread. Whatever drive leaves
// open is cancelled, so that a failing check cannot leave the test hanging in the modal loop.
INT_PTR RunDriven(CDialog& dlg, const wchar_t* title, std::function<void(::HWND)> drive) {
  std::atomic<bool> ended = false;
  std::thread user([&] {
    ::HWND hDlg = WaitForDialog(title, nullptr, &ended);
    if (hDlg == nullptr) return;  // DoModal ended without showing it
    drive(hDlg);
    if (::IsWindow(hDlg)) ::PostMessageW(hDlg, WM_COMMAND, IDCANCEL, 0);
  });
  INT_PTR result = -1;
  try {
    result = dlg.DoModal();
  } catch (...) {
    ended = true;
    user.join();
    throw;
  }
  ended = true;
  user.join();
  return result;
}

::HWND Control(::HWND hDlg, int id) { return ::GetDlgItem(hDlg, id); }

void Click(::HWND hDlg, int id) { ::SendMessageW(Control(hDlg, id), BM_CLICK, 0, 0); }

RECT WindowRect(::HWND hWnd) {
  RECT rect{};
  ::GetWindowRect(hWnd, &rect);
  return rect;
}

RECT WorkArea() {
  RECT area{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  return area;
}

void ExpectCentredIn(const RECT& inner, const RECT& outer) {
  EXPECT_NEAR((inner.left + inner.right) / 2.0, (outer.left + outer.right) / 2.0, 1.0);
  EXPECT_NEAR((inner.top + inner.bottom) / 2.0, (outer.top + outer.bottom) / 2.0, 1.0);
}

// ---- a settings-like dialog with a full event table -----------------------------------------

class EventDlg : public CDialog {
 public:
  EventDlg() : CDialog(IDD_VANTOCONFIG_DIALOG) {}

  std::vector<std::string> log;
  std::vector<UINT> sysCommands;
  int formatSel = -2;
  int checkState = -2;
  int createResult = 0;  // what OnCreate gives back after the default processing
  int systemMenuItems = -1;

  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    log.push_back("init");
    systemMenuItems = ::GetMenuItemCount(::GetSystemMenu(win32::Hwnd(m_hWnd), FALSE));
    CMenu* menu = GetSystemMenu(FALSE);
    if (menu != nullptr) {
      menu->AppendMenu(MF_SEPARATOR);
      menu->AppendMenu(MF_STRING, IDM_ABOUTBOX, u"バージョン情報(&A)...");
    }
    SetIcon(LoadIconResource(IDR_MAINFRAME), TRUE);
    m_cboFormat.AddString(u"32Bit-X8R8G8B8フォーマット");
    m_cboFormat.AddString(u"16Bit-R5G6B5フォーマット");
    m_cboFormat.SetCurSel(0);
    m_chkUseYUV.SetCheck(BST_UNCHECKED);
    return TRUE;
  }

 protected:
  void DoDataExchange(CDataExchange* pDX) override {
    DDX_Control(pDX, IDC_FORMAT, m_cboFormat);
    DDX_Control(pDX, IDC_USEYUV, m_chkUseYUV);
  }

  int OnCreate(LPCREATESTRUCT lpCreateStruct) {
    log.push_back(m_hWnd != nullptr ? "create" : "create without window");
    createResult = CDialog::OnCreate(lpCreateStruct);
    return createResult;
  }
  void OnSysCommand(UINT nID, LPARAM lParam) {
    sysCommands.push_back(nID);
    if (nID != IDM_ABOUTBOX) CDialog::OnSysCommand(nID, lParam);
  }
  void OnPaint() {
    log.push_back(IsIconic() ? "paint iconic" : "paint");
    CDialog::OnPaint();
  }
  HICON OnQueryDragIcon() { return LoadIconResource(IDR_MAINFRAME); }
  void OnSelchangeFormat() { formatSel = m_cboFormat.GetCurSel(); }
  void OnClickedUseYUV() { checkState = m_chkUseYUV.GetCheck(); }

  CComboBox m_cboFormat;
  CButton m_chkUseYUV;

  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(EventDlg, CDialog)
ON_WM_CREATE()
ON_WM_SYSCOMMAND()
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_CBN_SELCHANGE(IDC_FORMAT, EventDlg::OnSelchangeFormat)
ON_BN_CLICKED(IDC_USEYUV, EventDlg::OnClickedUseYUV)
END_MESSAGE_MAP()

TEST(Win32Dialog, EventsReachTheTableAndOkEndsTheRun) {
  EventDlg dlg;
  const INT_PTR result = RunDriven(dlg, L"TALVERIN Config", [&](::HWND hDlg) {
    // The combo box and the check box notify through WM_COMMAND as the user makes them.
    ::SendMessageW(Control(hDlg, IDC_FORMAT), WM_KEYDOWN, VK_DOWN, 0);
    Click(hDlg, IDC_USEYUV);
    ::SendMessageW(hDlg, WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
    EXPECT_EQ(::SendMessageW(hDlg, WM_QUERYDRAGICON, 0, 0),
              reinterpret_cast<LRESULT>(LoadIconResource(IDR_MAINFRAME)));
    ::RedrawWindow(hDlg, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    Click(hDlg, IDOK);
  });
  EXPECT_EQ(result, IDOK);
  ASSERT_GE(dlg.log.size(), 3u);
  // WM_CREATE comes before any dialog procedure exists; the creation hook brings it anyway.
  EXPECT_EQ(dlg.log[0], "create");
  EXPECT_EQ(dlg.log[1], "init");
  EXPECT_NE(std::find(dlg.log.begin(), dlg.log.end(), "paint"), dlg.log.end());
  EXPECT_EQ(dlg.createResult, 0);
  EXPECT_EQ(dlg.formatSel, 1);
  EXPECT_EQ(dlg.checkState, BST_CHECKED);
  EXPECT_EQ(dlg.sysCommands, std::vector<UINT>{IDM_ABOUTBOX});
  EXPECT_GT(dlg.systemMenuItems, 0);
  EXPECT_EQ(dlg.m_hWnd, nullptr);
}

TEST(Win32Dialog, SystemMenuEntryIsAppendedAtTheEnd) {
  EventDlg dlg;
  int count = 0;
  std::wstring last;
  UINT lastState = 0;
  RunDriven(dlg, L"TALVERIN Config", [&](::HWND hDlg) {
    // The menu lives in the dialog's thread's process; reading it from here is fine in-process.
    const ::HMENU menu = ::GetSystemMenu(hDlg, FALSE);
    count = ::GetMenuItemCount(menu);
    wchar_t text[64] = {};
    ::GetMenuStringW(menu, IDM_ABOUTBOX, text, 64, MF_BYCOMMAND);
    last = text;
    lastState = ::GetMenuState(menu, count - 2, MF_BYPOSITION);
  });
  EXPECT_EQ(count, dlg.systemMenuItems + 2);
  EXPECT_EQ(last, L"バージョン情報(&A)...");
  EXPECT_TRUE(lastState & MF_SEPARATOR);
}

TEST(Win32Dialog, CloseAndEscapeEndWithCancel) {
  const std::vector<std::pair<const char*, std::function<void(::HWND)>>> ways = {
      // The system menu's Close goes through the table's handler to the default processing.
      {"close command", [](::HWND h) { ::SendMessageW(h, WM_SYSCOMMAND, SC_CLOSE, 0); }},
      {"cancel button", [](::HWND h) { Click(h, IDCANCEL); }},
      {"escape", [](::HWND h) { ::PostMessageW(::GetDlgItem(h, IDOK), WM_KEYDOWN, VK_ESCAPE, 0); }},
  };
  for (const auto& [name, way] : ways) {
    SCOPED_TRACE(name);
    EventDlg dlg;
    EXPECT_EQ(RunDriven(dlg, L"TALVERIN Config", way), IDCANCEL);
  }
}

TEST(Win32Dialog, EnterPressesTheDefaultButton) {
  EventDlg dlg;
  const INT_PTR result = RunDriven(dlg, L"TALVERIN Config", [](::HWND hDlg) {
    ::PostMessageW(Control(hDlg, IDC_FORMAT), WM_KEYDOWN, VK_RETURN, 0);
    // The modal loop takes the key; wait for the window to go.
    for (int i = 0; i < 500 && ::IsWindow(hDlg); ++i) std::this_thread::sleep_for(10ms);
  });
  EXPECT_EQ(result, IDOK);
}

TEST(Win32Dialog, SettingsDialogIsCentredInTheWorkArea) {
  EventDlg dlg;
  RECT rect{};
  RunDriven(dlg, L"TALVERIN Config", [&](::HWND hDlg) { rect = WindowRect(hDlg); });
  ExpectCentredIn(rect, WorkArea());
}

// ---- nesting: the About box over the main window -------------------------------------------

// Opens the About box on the About command, as the settings dialog does.
class OuterDlg : public EventDlg {
 public:
  INT_PTR innerResult = 0;

 protected:
  void OnSysCommand(UINT nID, LPARAM lParam) {
    if ((nID & 0xFFF0) != IDM_ABOUTBOX) {
      CDialog::OnSysCommand(nID, lParam);
      return;
    }
    CDialog about(IDD_ABOUTBOX);
    innerResult = about.DoModal();
  }

  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(OuterDlg, EventDlg)
ON_WM_SYSCOMMAND()
END_MESSAGE_MAP()

TEST(Win32Dialog, AboutBoxIsOwnedByTheMainWindowAndCentredOverIt) {
  CWinApp app;
  OuterDlg dlg;
  app.m_pMainWnd = &dlg;
  ::HWND owner = nullptr;
  ::HWND main = nullptr;
  BOOL mainEnabled = TRUE;
  RECT aboutRect{};
  RECT mainRect{};
  const INT_PTR result = RunDriven(dlg, L"TALVERIN Config", [&](::HWND hDlg) {
    main = hDlg;
    mainRect = WindowRect(hDlg);
    ::PostMessageW(hDlg, WM_SYSCOMMAND, IDM_ABOUTBOX + 5, 0);
    ::HWND about = WaitForDialog(L"バージョン情報 VantoConfig");
    ASSERT_NE(about, nullptr);
    owner = ::GetWindow(about, GW_OWNER);
    mainEnabled = ::IsWindowEnabled(hDlg);
    aboutRect = WindowRect(about);
    Click(about, IDOK);
    for (int i = 0; i < 500 && ::IsWindow(about); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(::IsWindowEnabled(hDlg));
    Click(hDlg, IDOK);
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(dlg.innerResult, IDOK);
  EXPECT_EQ(owner, main);
  EXPECT_FALSE(mainEnabled);
  ExpectCentredIn(aboutRect, mainRect);
  // The main window's reference goes with its window.
  EXPECT_EQ(app.m_pMainWnd, nullptr);
}

// ---- failures -------------------------------------------------------------------------------

class ThrowingDlg : public EventDlg {
 public:
  bool throwInInit = false;
  ::HWND seen = nullptr;

  BOOL OnInitDialog() override {
    EventDlg::OnInitDialog();
    seen = win32::Hwnd(m_hWnd);
    if (throwInInit) throw CStatusError(kFail, u"from the initialisation");
    return TRUE;
  }

 protected:
  void OnClickedThrow() { throw CStatusError(kAccessDenied, u"from a handler"); }

  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ThrowingDlg, EventDlg)
ON_BN_CLICKED(IDC_USEYUV, ThrowingDlg::OnClickedThrow)
END_MESSAGE_MAP()

TEST(Win32Dialog, ExceptionFromTheInitialisationComesOutOfDoModal) {
  ThrowingDlg dlg;
  dlg.throwInInit = true;
  try {
    dlg.DoModal();
    ADD_FAILURE() << "DoModal returned";
  } catch (const CStatusError& e) {
    EXPECT_EQ(e.GetStatus(), kFail);
    EXPECT_EQ(e.GetDescription(), u"from the initialisation");
  }
  EXPECT_FALSE(::IsWindow(dlg.seen));
  EXPECT_EQ(dlg.m_hWnd, nullptr);
}

TEST(Win32Dialog, ExceptionFromAHandlerEndsTheRunAndComesOut) {
  ThrowingDlg dlg;
  try {
    RunDriven(dlg, L"TALVERIN Config", [](::HWND hDlg) { Click(hDlg, IDC_USEYUV); });
    ADD_FAILURE() << "DoModal returned";
  } catch (const CStatusError& e) {
    EXPECT_EQ(e.GetStatus(), kAccessDenied);
  }
  EXPECT_FALSE(::IsWindow(dlg.seen));
}

// Opens a nested dialog that fails while initialising.
class NestingThrowingDlg : public EventDlg {
 protected:
  void OnSysCommand(UINT, LPARAM) {
    ThrowingDlg inner;
    inner.throwInInit = true;
    inner.DoModal();
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(NestingThrowingDlg, EventDlg)
ON_WM_SYSCOMMAND()
END_MESSAGE_MAP()

TEST(Win32Dialog, ExceptionInsideTheNestedRunComesOutOfTheOuterOne) {
  NestingThrowingDlg dlg;
  try {
    RunDriven(dlg, L"TALVERIN Config",
              [](::HWND hDlg) { ::SendMessageW(hDlg, WM_SYSCOMMAND, IDM_ABOUTBOX, 0); });
    ADD_FAILURE() << "DoModal returned";
  } catch (const CStatusError& e) {
    EXPECT_EQ(e.GetStatus(), kFail);
  }
  EXPECT_EQ(dlg.m_hWnd, nullptr);
}

TEST(Win32Dialog, MissingTemplateGivesMinusOne) {
  CDialog dlg(999);
  EXPECT_EQ(dlg.DoModal(), -1);
  EXPECT_EQ(dlg.m_hWnd, nullptr);
}

class RefusingDlg : public CDialog {
 public:
  RefusingDlg() : CDialog(IDD_VANTOCONFIG_DIALOG) {}
  bool initialised = false;
  BOOL OnInitDialog() override {
    initialised = true;
    return TRUE;
  }

 protected:
  int OnCreate(LPCREATESTRUCT) { return -1; }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(RefusingDlg, CDialog)
ON_WM_CREATE()
END_MESSAGE_MAP()

TEST(Win32Dialog, CreateHandlerThatRefusesGivesMinusOne) {
  RefusingDlg dlg;
  EXPECT_EQ(RunDriven(dlg, L"TALVERIN Config", [](::HWND) {}), -1);
  EXPECT_FALSE(dlg.initialised);
}

// A dialog whose template lacks a control that its data exchange binds cannot run.
class UnboundDlg : public CDialog {
 public:
  UnboundDlg() : CDialog(IDD_ABOUTBOX) {}

 protected:
  void DoDataExchange(CDataExchange* pDX) override { DDX_Control(pDX, IDC_FORMAT, m_cbo); }
  CComboBox m_cbo;
};

TEST(Win32Dialog, ControlThatCannotBeBoundGivesMinusOne) {
  UnboundDlg dlg;
  EXPECT_EQ(dlg.DoModal(), -1);
}

// Shows a message owned by the dialog when the check box is clicked.
class MessageDlg : public EventDlg {
 protected:
  void OnClickedMessage() {
    ShowMessage(this, u"設定ファイル VantoConfig.xml を保存できませんでした。", u"TALVERIN Config",
                MessageIcon::Error);
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(MessageDlg, EventDlg)
ON_BN_CLICKED(IDC_USEYUV, MessageDlg::OnClickedMessage)
END_MESSAGE_MAP()

bool HasChildWithText(::HWND hWnd, const std::wstring& text) {
  struct Search {
    const std::wstring& text;
    bool found;
  } search{text, false};
  ::EnumChildWindows(
      hWnd,
      [](::HWND child, ::LPARAM param) CALLBACK -> BOOL {
        auto& s = *reinterpret_cast<Search*>(param);
        wchar_t buffer[256] = {};
        ::GetWindowTextW(child, buffer, 256);
        if (s.text == buffer) s.found = true;
        return !s.found;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

TEST(Win32Message, BoxIsOwnedByTheDialogAndShowsTheWideText) {
  MessageDlg dlg;
  ::HWND owner = nullptr;
  ::HWND dialog = nullptr;
  bool textShown = false;
  RunDriven(dlg, L"TALVERIN Config", [&](::HWND hDlg) {
    dialog = hDlg;
    ::PostMessageW(Control(hDlg, IDC_USEYUV), BM_CLICK, 0, 0);
    ::HWND box = WaitForDialog(L"TALVERIN Config", hDlg);
    ASSERT_NE(box, nullptr);
    owner = ::GetWindow(box, GW_OWNER);
    textShown = HasChildWithText(box, L"設定ファイル VantoConfig.xml を保存できませんでした。");
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    for (int i = 0; i < 500 && ::IsWindow(box); ++i) std::this_thread::sleep_for(10ms);
  });
  EXPECT_EQ(owner, dialog);
  EXPECT_TRUE(textShown);
}

// ---- controls -------------------------------------------------------------------------------

class ControlsDlg : public CDialog {
 public:
  ControlsDlg() : CDialog(IDD_VANTOCONFIG_DIALOG) {}
  std::vector<int> results;

  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    results = {m_cbo.AddString(u"一"), m_cbo.AddString(u"二"), m_cbo.GetCount(),
               m_cbo.SetCurSel(1),     m_cbo.GetCurSel(),      m_cbo.SetCurSel(2),
               m_cbo.GetCurSel(),      m_cbo.SetCurSel(0),     m_cbo.SetCurSel(-7),
               m_cbo.GetCurSel()};
    m_chk.SetCheck(BST_CHECKED);
    results.push_back(m_chk.GetCheck());
    m_chk.SetCheck(BST_UNCHECKED);
    results.push_back(m_chk.GetCheck());
    EndDialog(IDOK);
    return TRUE;
  }

 protected:
  void DoDataExchange(CDataExchange* pDX) override {
    DDX_Control(pDX, IDC_ADAPTER, m_cbo);
    DDX_Control(pDX, IDC_USEYUV, m_chk);
  }
  CComboBox m_cbo;
  CButton m_chk;
};

TEST(Win32Controls, ComboBoxAndCheckBoxMessages) {
  ControlsDlg dlg;
  EXPECT_EQ(dlg.DoModal(), IDOK);
  // Entries in the order added; an index the list doesn't hold clears the selection.
  EXPECT_EQ(dlg.results, (std::vector<int>{0, 1, 2, 1, 1, CB_ERR, CB_ERR, 0, CB_ERR, CB_ERR,
                                           BST_CHECKED, BST_UNCHECKED}));
}

// ---- resources ------------------------------------------------------------------------------

TEST(Win32Resources, StringAndIconFromTheProgramFile) {
  EXPECT_EQ(LoadStringResource(IDS_ABOUTBOX), std::u16string(res::FindString(IDS_ABOUTBOX)));
  EXPECT_EQ(LoadStringResource(4321), u"");

  const auto icon = static_cast<::HICON>(LoadIconResource(IDR_MAINFRAME));
  ASSERT_NE(icon, nullptr);
  ICONINFO info{};
  ASSERT_TRUE(::GetIconInfo(icon, &info));
  BITMAP bitmap{};
  ::GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
  EXPECT_EQ(bitmap.bmWidth, 32);
  EXPECT_EQ(bitmap.bmHeight, 32);
  ::DeleteObject(info.hbmColor);
  ::DeleteObject(info.hbmMask);
  // Shared: a second load gives the same icon.
  EXPECT_EQ(LoadIconResource(IDR_MAINFRAME), icon);
  EXPECT_EQ(LoadIconResource(4321), nullptr);
}

TEST(Win32Resources, SystemMetricsAreTheSystems) {
  EXPECT_EQ(GetSystemMetrics(SM_CXICON), ::GetSystemMetrics(SM_CXICON));
  EXPECT_GT(GetSystemMetrics(SM_CYICON), 0);
}

// ---- the template copy naming a stand-in face ------------------------------------------------

std::span<const std::byte> DialogResource(int id) {
  const HRSRC hInfo = ::FindResourceW(nullptr, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(5));
  const HGLOBAL hData = hInfo != nullptr ? ::LoadResource(nullptr, hInfo) : nullptr;
  if (hData == nullptr) return {};
  return {static_cast<const std::byte*>(::LockResource(hData)), ::SizeofResource(nullptr, hInfo)};
}

std::size_t Aligned(std::size_t offset) { return (offset + 3) & ~std::size_t{3}; }

// Where the face starts in an extended template with no menu and no class (as ours are), and
// where its items start.
std::pair<std::size_t, std::size_t> FaceAndItems(std::span<const std::byte> t) {
  const auto word = [&](std::size_t at) {
    return static_cast<char16_t>(std::to_integer<unsigned>(t[at]) |
                                 std::to_integer<unsigned>(t[at + 1]) << 8);
  };
  EXPECT_EQ(word(26), 0);  // no menu
  EXPECT_EQ(word(28), 0);  // the dialog class
  std::size_t at = 30;
  while (word(at) != 0) at += 2;        // the title
  const std::size_t face = at + 2 + 6;  // point size, weight, italic, charset
  at = face;
  while (word(at) != 0) at += 2;
  return {face, Aligned(at + 2)};
}

TEST(Win32DialogFont, CopyEqualsTheResourceButForTheFace) {
  for (const int id : {IDD_ABOUTBOX, IDD_VANTOCONFIG_DIALOG}) {
    const std::span<const std::byte> resource = DialogResource(id);
    ASSERT_FALSE(resource.empty());
    const auto [faceAt, itemsAt] = FaceAndItems(resource);
    // Faces shorter and longer than the template's, each ending at another DWORD position.
    for (const std::u16string face : {u"A", u"IPAPGothic", u"VL PGothic", u"Noto Sans CJK JP"}) {
      SCOPED_TRACE(testing::Message() << "template " << id << ", face of " << face.size());
      const std::vector<DWORD> words = win32::WithFontFace(resource, face);
      ASSERT_FALSE(words.empty());
      const std::span<const std::byte> copy = std::as_bytes(std::span(words));
      const std::size_t copyItemsAt = Aligned(faceAt + (face.size() + 1) * 2);
      ASSERT_GE(copy.size(), copyItemsAt + (resource.size() - itemsAt));
      EXPECT_TRUE(std::ranges::equal(copy.first(faceAt), resource.first(faceAt)));
      EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(copy.data() + faceAt)), face);
      EXPECT_TRUE(std::ranges::equal(copy.subspan(copyItemsAt, resource.size() - itemsAt),
                                     resource.subspan(itemsAt)));
      EXPECT_TRUE(std::ranges::all_of(copy.subspan(copyItemsAt + resource.size() - itemsAt),
                                      [](std::byte b) { return b == std::byte{0}; }));

      // The dialog manager reads it: the template's controls, in the new face.
      const ::HWND hDlg = ::CreateDialogIndirectParamW(
          nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(words.data()), nullptr,
          [](::HWND, ::UINT, ::WPARAM, ::LPARAM) CALLBACK -> INT_PTR { return FALSE; }, 0);
      ASSERT_NE(hDlg, nullptr);
      const res::DialogTemplate& tmpl = *res::FindDialogTemplate(id);
      int count = 0;
      for (::HWND h = ::GetWindow(hDlg, GW_CHILD); h != nullptr; h = ::GetWindow(h, GW_HWNDNEXT)) {
        EXPECT_EQ(::GetDlgCtrlID(h), tmpl.controls[static_cast<std::size_t>(count)].id);
        ++count;
      }
      EXPECT_EQ(count, static_cast<int>(tmpl.controls.size()));
      LOGFONTW font{};
      ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(hDlg, WM_GETFONT, 0, 0)), sizeof font,
                   &font);
      EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(font.lfFaceName)), face);
      ::DestroyWindow(hDlg);
    }
  }
}

TEST(Win32DialogFont, NoCopyOfWhatIsNoExtendedTemplateWithAFont) {
  const std::span<const std::byte> resource = DialogResource(IDD_ABOUTBOX);
  ASSERT_GT(resource.size(), 40u);
  EXPECT_TRUE(win32::WithFontFace({}, u"IPAPGothic").empty());
  EXPECT_TRUE(win32::WithFontFace(resource.first(40), u"IPAPGothic").empty());  // cut short
  std::vector<std::byte> noFont(resource.begin(), resource.end());
  noFont[12] &= ~std::byte{DS_SETFONT};
  EXPECT_TRUE(win32::WithFontFace(noFont, u"IPAPGothic").empty());
}

}  // namespace
}  // namespace vanto::ui
