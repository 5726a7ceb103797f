// The platform-neutral part of the window framework: event tables, data exchange, the dialog's
// OK and Cancel, and the application's process flow.
#include "platform/ui/Framework.h"

#include <stdexcept>

#include "platform/ui/Backend.h"

namespace vanto::ui {

namespace {
// Set by the CWinApp constructor, so the application object must exist before AfxWinMain runs; a
// later instance replaces an earlier one.
CWinApp* g_pApp = nullptr;

// Thrown by DDX_Control; UpdateData turns it into FALSE.
struct BindFailure : std::runtime_error {
  BindFailure() : std::runtime_error("control not found") {}
};

// Merges the lambdas in Dispatch into one visitor, so that std::visit picks the call by the
// handler's signature.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;
}  // namespace

// ---- CCmdTarget -----------------------------------------------------------------------------

const MessageMap* CCmdTarget::GetThisMessageMap() {
  static const MessageMapEntry entries[] = {{Event::End, 0, 0, {}}};
  static const MessageMap map = {nullptr, entries};
  return &map;
}

const MessageMap* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

bool CCmdTarget::Dispatch(Event event, UINT code, UINT id, EventArgs& args) {
  // The most derived table comes first, so a class's entry hides its base's entry for the same
  // event.
  for (const MessageMap* map = GetMessageMap(); map != nullptr;
       map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    for (const MessageMapEntry* e = map->lpEntries; e->event != Event::End; ++e) {
      if (e->event != event) continue;
      // Only commands compare code and id: a CBN_SELCHANGE entry (code 1) for a control ignores
      // code 0 from that same control.
      if (event == Event::Command && (e->code != code || e->id != id)) continue;
      // Void handlers leave args.result as the caller set it. An entry with an empty handler still
      // counts as handled and ends the search.
      std::visit(Overloaded{
                     [](std::monostate) {},
                     [&](HandlerVoid h) { (this->*h)(); },
                     [&](HandlerSysCommand h) { (this->*h)(args.nID, args.lParam); },
                     [&](HandlerIcon h) { args.result = reinterpret_cast<LRESULT>((this->*h)()); },
                     [&](HandlerCreate h) { args.result = (this->*h)(args.lpCreateStruct); },
                 },
                 e->handler);
      return true;
    }
  }
  return false;
}

// ---- data exchange and dialogs --------------------------------------------------------------

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
  // OnOK runs the exchange again after OnInitDialog; without this check each control would be
  // recorded twice in m_boundControls.
  if (rControl.m_hWnd != nullptr) return;  // bound already
  HWND hControl = backend::GetDlgItem(pDX->m_pDlgWnd->m_hWnd, nIDC);
  if (hControl == nullptr) throw BindFailure();
  rControl.m_hWnd = hControl;
  pDX->m_pDlgWnd->m_boundControls.push_back(&rControl);
}

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate) {
  CDataExchange dx(this, bSaveAndValidate);
  try {
    DoDataExchange(&dx);
  } catch (const BindFailure&) {
    // Controls bound before the failing one stay bound until OnWindowGone.
    return FALSE;
  }
  return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

void CDialog::OnWindowGone() {
  // A handle left set here would look bound to DDX_Control, and the next run would keep using the
  // destroyed window's control.
  for (CWnd* control : m_boundControls) control->m_hWnd = nullptr;
  m_boundControls.clear();
  m_hWnd = nullptr;
}

BOOL CDialog::OnInitDialog() {
  if (!UpdateData(FALSE)) {
    EndDialog(-1);  // a control of the template is missing: the dialog cannot run
    return FALSE;
  }
  return TRUE;
}

void CDialog::OnOK() {
  // A failed exchange leaves the dialog open.
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

// ---- the application ------------------------------------------------------------------------

CWinApp::CWinApp(const char16_t*) { g_pApp = this; }

CWinApp::~CWinApp() {
  // A newer application object may have taken the pointer; leave that one registered.
  if (g_pApp == this) g_pApp = nullptr;
}

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::ExitInstance() { return m_nExitCode; }

int CWinApp::Run() { return ExitInstance(); }

void CWinApp::OnHelp() {}

CWinApp* AfxGetApp() { return g_pApp; }

int AfxWinMain() {
  CWinApp* app = AfxGetApp();
  if (app == nullptr) return -1;
  // ExitInstance supplies the exit status on both paths: directly here, or through Run, which
  // calls it itself, so an override of Run must return that status too.
  if (!app->InitInstance()) return app->ExitInstance();
  return app->Run();
}

}  // namespace vanto::ui
