// The small window framework that stands in for MFC: an application object with its start-up
// routine, main-window member and exit path; a modal dialog with data exchange and a per-class
// event table; combo-box, check-box and menu wrappers. Nothing here is a platform type: windows,
// menus and icons are opaque handles that a backend (qt/ or win32/) gives meaning to.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/Bool.h"

namespace vanto::ui {

using vanto::BOOL;
inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;
using UINT = std::uint32_t;
using UINT_PTR = std::uintptr_t;
using INT_PTR = std::intptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using HWND = void*;   // a window or control of the backend
using HMENU = void*;  // a menu of the backend
using HICON = void*;  // an icon of the backend, shared for the process's life
using HDC = void*;    // a paint device of the backend
using LPCREATESTRUCT = void*;

// Values shared with Win32, so that ids and results mean the same on both builds.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int CB_ERR = -1;
inline constexpr int BST_UNCHECKED = 0;
inline constexpr int BST_CHECKED = 1;
inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_SEPARATOR = 0x0800;
inline constexpr UINT SC_CLOSE = 0xF060;
inline constexpr UINT ID_HELP = 0xE146;
inline constexpr UINT CBN_SELCHANGE = 1;
inline constexpr UINT BN_CLICKED = 0;
inline constexpr UINT WM_ICONERASEBKGND = 0x0027;
inline constexpr int SM_CXICON = 11;
inline constexpr int SM_CYICON = 12;
inline constexpr int SM_CMONITORS = 80;

struct CRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

class CCmdTarget;
class CWnd;
class CDialog;

// ---- event tables -------------------------------------------------------------------------

enum class Event : std::uint8_t {
  End,            // closes a table
  SysCommand,     // WM_SYSCOMMAND:   void (UINT nID, LPARAM)
  Paint,          // WM_PAINT:        void ()
  QueryDragIcon,  // WM_QUERYDRAGICON: HICON ()
  Create,         // WM_CREATE:       int (LPCREATESTRUCT)
  Command,        // WM_COMMAND with a notification code from control id: void ()
};

using HandlerVoid = void (CCmdTarget::*)();
using HandlerSysCommand = void (CCmdTarget::*)(UINT, LPARAM);
using HandlerIcon = HICON (CCmdTarget::*)();
using HandlerCreate = int (CCmdTarget::*)(LPCREATESTRUCT);
using Handler =
    std::variant<std::monostate, HandlerVoid, HandlerSysCommand, HandlerIcon, HandlerCreate>;

struct MessageMapEntry {
  Event event;
  UINT code;  // notification code (Command only)
  UINT id;    // control or command id (Command only)
  Handler handler;
};

struct MessageMap {
  const MessageMap* (*pfnGetBaseMap)();  // null at the root
  const MessageMapEntry* lpEntries;      // ends with Event::End
};

// What a dispatched event carried, and where its handler's result goes.
struct EventArgs {
  UINT nID = 0;
  LPARAM lParam = 0;
  LPCREATESTRUCT lpCreateStruct = nullptr;
  LRESULT result = 0;
};

#define DECLARE_MESSAGE_MAP()                                    \
 protected:                                                      \
  static const ::vanto::ui::MessageMap* GetThisMessageMap();     \
  const ::vanto::ui::MessageMap* GetMessageMap() const override; \
                                                                 \
 private:

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                   \
  const ::vanto::ui::MessageMap* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
  const ::vanto::ui::MessageMap* theClass::GetThisMessageMap() {                                 \
    using ThisClass [[maybe_unused]] = theClass;                                                 \
    using TheBaseClass = baseClass;                                                              \
    static const ::vanto::ui::MessageMapEntry entries[] = {
#define END_MESSAGE_MAP()                                                                 \
  {                                                                                       \
    ::vanto::ui::Event::End, 0, 0, {}                                                     \
  }                                                                                       \
  }                                                                                       \
  ;                                                                                       \
  static const ::vanto::ui::MessageMap map = {&TheBaseClass::GetThisMessageMap, entries}; \
  return &map;                                                                            \
  }

#define VANTO_HANDLER(type, fn) ::vanto::ui::Handler(static_cast<::vanto::ui::type>(fn))
#define ON_WM_SYSCOMMAND()               \
  {::vanto::ui::Event::SysCommand, 0, 0, \
   VANTO_HANDLER(HandlerSysCommand, &ThisClass::OnSysCommand)},
#define ON_WM_PAINT() \
  {::vanto::ui::Event::Paint, 0, 0, VANTO_HANDLER(HandlerVoid, &ThisClass::OnPaint)},
#define ON_WM_QUERYDRAGICON()               \
  {::vanto::ui::Event::QueryDragIcon, 0, 0, \
   VANTO_HANDLER(HandlerIcon, &ThisClass::OnQueryDragIcon)},
#define ON_WM_CREATE() \
  {::vanto::ui::Event::Create, 0, 0, VANTO_HANDLER(HandlerCreate, &ThisClass::OnCreate)},
#define ON_COMMAND(id, fn) \
  {::vanto::ui::Event::Command, ::vanto::ui::BN_CLICKED, (id), VANTO_HANDLER(HandlerVoid, &fn)},
#define ON_BN_CLICKED(id, fn) \
  {::vanto::ui::Event::Command, ::vanto::ui::BN_CLICKED, (id), VANTO_HANDLER(HandlerVoid, &fn)},
#define ON_CBN_SELCHANGE(id, fn) \
  {::vanto::ui::Event::Command, ::vanto::ui::CBN_SELCHANGE, (id), VANTO_HANDLER(HandlerVoid, &fn)},

// ---- objects ------------------------------------------------------------------------------

class CCmdTarget {
 public:
  CCmdTarget() = default;
  CCmdTarget(const CCmdTarget&) = delete;
  CCmdTarget& operator=(const CCmdTarget&) = delete;
  virtual ~CCmdTarget() = default;

  // Walks this class's table, then its bases', and calls the first handler for the event.
  // Returns false when no table has one (the caller then gives the default processing).
  bool Dispatch(Event event, UINT code, UINT id, EventArgs& args);

 protected:
  static const MessageMap* GetThisMessageMap();
  virtual const MessageMap* GetMessageMap() const;
};

class CMenu {
 public:
  HMENU m_hMenu = nullptr;
  BOOL AppendMenu(UINT nFlags, UINT_PTR nIDNewItem = 0, const char16_t* lpszNewItem = nullptr);
};

class CWnd : public CCmdTarget {
 public:
  HWND m_hWnd = nullptr;

  HWND GetSafeHwnd() const { return m_hWnd; }
  // The window's own modifiable copy of its window menu, or null when it has none. The object
  // belongs to the window.
  CMenu* GetSystemMenu(BOOL bRevert);
  HICON SetIcon(HICON hIcon, BOOL bBigIcon);
  BOOL IsIconic() const;
  void GetClientRect(CRect* rect) const;
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

 protected:
  // The default processing of the window system for the event being handled.
  void OnSysCommand(UINT nID, LPARAM lParam);
  void OnPaint();
  int OnCreate(LPCREATESTRUCT lpCreateStruct);

 private:
  CMenu m_systemMenu;
};

class CComboBox : public CWnd {
 public:
  int AddString(std::u16string_view text);  // index of the new entry, CB_ERR on failure
  int SetCurSel(int nSelect);               // an index it doesn't hold clears the selection
  int GetCurSel() const;                    // CB_ERR when nothing is selected
  int GetCount() const;
  // Entry nIndex's tooltip, shown on the entry in the drop-down and on the field while the entry
  // is selected; empty text shows none. The Win32 build shows none.
  void SetItemToolTip(int nIndex, std::u16string_view text);
};

class CButton : public CWnd {
 public:
  void SetCheck(int nCheck);
  int GetCheck() const;
};

// One data exchange pass: binding controls to wrappers.
class CDataExchange {
 public:
  CDataExchange(CDialog* pDlgWnd, BOOL bSaveAndValidate)
      : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}
  BOOL m_bSaveAndValidate;
  CDialog* m_pDlgWnd;
};

// Binds control nIDC of the dialog to rControl unless rControl is bound already. Throws when the
// dialog has no such control; UpdateData then fails.
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);

class CDialog : public CWnd {
 public:
  explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
  ~CDialog() override;  // destroys the window if it is still open

  // Builds the window from its template, runs it modally and returns how it ended: the value
  // given to EndDialog, or -1 when the window cannot be created.
  virtual INT_PTR DoModal();
  void EndDialog(int nResult);
  BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
  UINT GetTemplateId() const { return m_nIDTemplate; }
  CWnd* GetParentWnd() const { return m_pParentWnd; }

  // Called by the backend. Public so that backends need no friendship.
  // The backend calls this once the window is gone: the dialog and every control wrapper that
  // the data exchange bound let go of their handles, so that a later run binds afresh.
  void OnWindowGone();

  virtual BOOL OnInitDialog();  // runs the data exchange in the loading direction
  virtual void OnOK();          // data exchange in the saving direction, then EndDialog(IDOK)
  virtual void OnCancel();      // EndDialog(IDCANCEL)

 protected:
  virtual void DoDataExchange(CDataExchange* pDX);

 private:
  friend void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);

  UINT m_nIDTemplate;
  CWnd* m_pParentWnd;
  std::vector<CWnd*> m_boundControls;  // bound by the data exchange while the window exists
};

class CWinApp : public CCmdTarget {
 public:
  // With no name, the application takes the name of the program file.
  explicit CWinApp(const char16_t* pszAppName = nullptr);
  ~CWinApp() override;

  virtual BOOL InitInstance();
  // Its result is the process exit status.
  virtual int ExitInstance();
  // The application message loop; not entered when InitInstance returns FALSE.
  virtual int Run();

  CWnd* m_pMainWnd = nullptr;

  // The help command: there is no help file, so it does nothing.
  void OnHelp();

 protected:
  int m_nExitCode = 0;  // what ExitInstance gives

  DECLARE_MESSAGE_MAP()
};

CWinApp* AfxGetApp();

// The class library's process flow: InitInstance, then ExitInstance (or Run when InitInstance
// returns TRUE). The backend's entry point calls it.
int AfxWinMain();

// ---- platform operations (each backend supplies them) -------------------------------------

void InitCommonControls();
HICON LoadIconResource(UINT nID);             // null when missing
std::u16string LoadStringResource(UINT nID);  // empty when missing
int GetSystemMetrics(int nIndex);

enum class MessageIcon { Error, Information };
// A modal message box captioned caption, owned by owner's window when it has one.
void ShowMessage(CWnd* owner, std::u16string_view text, std::u16string_view caption,
                 MessageIcon icon);

// Painting while minimised (the Win32 backend; the Qt backend never sends WM_PAINT).
class CPaintDC {
 public:
  explicit CPaintDC(CWnd* pWnd);
  ~CPaintDC();
  CPaintDC(const CPaintDC&) = delete;
  CPaintDC& operator=(const CPaintDC&) = delete;
  HDC GetSafeHdc() const { return m_hDC; }
  BOOL DrawIcon(int x, int y, HICON hIcon);

 private:
  CWnd* m_pWnd;
  HDC m_hDC = nullptr;
  void* m_pState = nullptr;  // the backend's paint record
};

}  // namespace vanto::ui
