// The null window backend (NullUi.h): Framework.h's platform operations over records of
// controls, with the player and the message boxes of the test's session.
#include <map>
#include <memory>
#include <optional>

#include "platform/ui/Backend.h"
#include "platform/ui/null/NullUi.h"
#include "resources/DialogTemplates.h"

namespace vanto::ui {

namespace {

// One control of a dialog that DoModal made: what a window system would keep of it.
struct Control {
  int id = -1;
  res::ControlKind kind{};
  std::vector<std::u16string> entries;  // combo box
  int selected = CB_ERR;                // combo box
  bool checked = false;                 // check box
};

// The dialog's window while DoModal runs: its controls, by id, and how it ended.
struct Window {
  std::map<int, Control> controls;
  std::optional<int> result;
};

Window* WindowOf(HWND hWnd) { return static_cast<Window*>(hWnd); }
Control* ControlOf(HWND hWnd) { return static_cast<Control*>(hWnd); }

// The icon handle: any one the program may keep; it is never drawn here.
int g_icon = 0;

}  // namespace

namespace null {

Session& TheSession() {
  static Session session;
  return session;
}

void Press(CDialog& dialog, int id) {
  Control* control = ControlOf(backend::GetDlgItem(dialog.m_hWnd, id));
  if (control == nullptr) return;
  control->checked = !control->checked;
  EventArgs args;
  dialog.Dispatch(Event::Command, BN_CLICKED, static_cast<UINT>(id), args);
}

void Select(CDialog& dialog, int id, int index) {
  Control* control = ControlOf(backend::GetDlgItem(dialog.m_hWnd, id));
  if (control == nullptr) return;
  control->selected = index;
  EventArgs args;
  dialog.Dispatch(Event::Command, CBN_SELCHANGE, static_cast<UINT>(id), args);
}

}  // namespace null

void backend::PrepareStart() {}
void backend::StartWindowSystem() {}

HWND backend::GetDlgItem(HWND hDlg, int nID) {
  Window* window = WindowOf(hDlg);
  if (window == nullptr) return nullptr;
  const auto found = window->controls.find(nID);
  return found != window->controls.end() ? &found->second : nullptr;
}

CMenu* CWnd::GetSystemMenu(BOOL) { return m_hWnd != nullptr ? &m_systemMenu : nullptr; }
BOOL CMenu::AppendMenu(UINT, UINT_PTR, const char16_t*) { return TRUE; }
HICON CWnd::SetIcon(HICON, BOOL) { return nullptr; }
BOOL CWnd::IsIconic() const { return FALSE; }
void CWnd::GetClientRect(CRect* rect) const { *rect = CRect{}; }
LRESULT CWnd::SendMessage(UINT, WPARAM, LPARAM) { return 0; }
void CWnd::OnSysCommand(UINT, LPARAM) {}
void CWnd::OnPaint() {}
int CWnd::OnCreate(LPCREATESTRUCT) { return 0; }

int CComboBox::AddString(std::u16string_view text) {
  Control* control = ControlOf(m_hWnd);
  if (control == nullptr) return CB_ERR;
  control->entries.emplace_back(text);
  return static_cast<int>(control->entries.size()) - 1;
}

int CComboBox::SetCurSel(int nSelect) {
  Control* control = ControlOf(m_hWnd);
  if (control == nullptr) return CB_ERR;
  const bool held = nSelect >= 0 && nSelect < static_cast<int>(control->entries.size());
  control->selected = held ? nSelect : CB_ERR;
  return control->selected;
}

int CComboBox::GetCurSel() const {
  const Control* control = ControlOf(m_hWnd);
  return control != nullptr ? control->selected : CB_ERR;
}

int CComboBox::GetCount() const {
  const Control* control = ControlOf(m_hWnd);
  return control != nullptr ? static_cast<int>(control->entries.size()) : CB_ERR;
}

void CComboBox::SetItemToolTip(int, std::u16string_view) {}

void CButton::SetCheck(int nCheck) {
  if (Control* control = ControlOf(m_hWnd)) control->checked = nCheck != BST_UNCHECKED;
}

int CButton::GetCheck() const {
  const Control* control = ControlOf(m_hWnd);
  return control != nullptr && control->checked ? BST_CHECKED : BST_UNCHECKED;
}

CDialog::~CDialog() = default;

INT_PTR CDialog::DoModal() {
  null::Session& session = null::TheSession();
  const res::DialogTemplate* tmpl = res::FindDialogTemplate(static_cast<int>(m_nIDTemplate));
  if (tmpl == nullptr || session.windowFails) return -1;

  Window window;
  for (const res::ControlTemplate& c : tmpl->controls) {
    if (c.id >= 0) window.controls[c.id] = Control{c.id, c.kind, {}, CB_ERR, false};
  }
  m_hWnd = &window;
  struct Detach {
    CDialog& dlg;
    ~Detach() { dlg.OnWindowGone(); }
  } detach{*this};
  session.dialogsRun.push_back(tmpl->id);

  EventArgs create;
  if (Dispatch(Event::Create, 0, 0, create) && create.result == -1) return -1;
  OnInitDialog();
  if (window.result) return *window.result;
  const int ending = session.player ? session.player(*this) : IDCANCEL;
  if (!window.result) {
    if (ending == IDOK) {
      OnOK();
    } else {
      OnCancel();
    }
  }
  return window.result.value_or(ending);
}

void CDialog::EndDialog(int nResult) {
  if (Window* window = WindowOf(m_hWnd)) window->result = nResult;
}

void InitCommonControls() {}
HICON LoadIconResource(UINT) { return &g_icon; }

std::u16string LoadStringResource(UINT nID) {
  const char16_t* text = res::FindString(static_cast<int>(nID));
  return text != nullptr ? text : u"";
}

int GetSystemMetrics(int nIndex) {
  return nIndex == SM_CMONITORS ? null::TheSession().monitors : 0;
}

void ShowMessage(CWnd* owner, std::u16string_view text, std::u16string_view caption,
                 MessageIcon icon) {
  null::TheSession().messages.push_back({std::u16string(text), std::u16string(caption), icon,
                                         owner != nullptr && owner->m_hWnd != nullptr});
}

CPaintDC::CPaintDC(CWnd* pWnd) : m_pWnd(pWnd) {}
CPaintDC::~CPaintDC() = default;
BOOL CPaintDC::DrawIcon(int, int, HICON) { return FALSE; }

}  // namespace vanto::ui
