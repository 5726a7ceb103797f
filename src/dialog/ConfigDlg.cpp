/*
 * Fills the settings dialog's controls from values that the caller has set, and writes each user
 * change straight back into them. OnInitDialog attaches the controls, fills both lists and applies
 * the presets; from then on the message map routes each control's notification to a handler that
 * copies the new state into its value. Nothing waits for OK, so after a cancelled run the values
 * hold the edits too, and a caller that wants to drop them must go by DoModal's result.
 */
#include "dialog/ConfigDlg.h"

#include "adapters/AdapterList.h"
#include "dialog/AboutDlg.h"
#include "platform/text/NarrowText.h"
#include "platform/text/Utf.h"
#include "resources/resource.h"

namespace vanto {

using namespace ui;

namespace {
// Format list entries; their indices are the values that the settings map to formats 22 and 23.
constexpr char16_t kFormat32[] = u"32Bit-X8R8G8B8フォーマット";
constexpr char16_t kFormat16[] = u"16Bit-R5G6B5フォーマット";
constexpr UINT kSysCommandMask = 0xFFF0;  // the window system uses the low four bits itself

std::u16string_view KindText(gpu::DeviceKind kind) {
  switch (kind) {
    case gpu::DeviceKind::Discrete:
      return u"ディスクリート GPU";
    case gpu::DeviceKind::Integrated:
      return u"内蔵 GPU";
    case gpu::DeviceKind::Virtual:
      return u"仮想 GPU";
    case gpu::DeviceKind::Cpu:
      return u"CPU（ソフトウェア描画）";
    case gpu::DeviceKind::Other:
      break;
  }
  return u"その他";
}

// Names the real device where the game is shown another name for it, then what the list could
// not follow (the query's note); empty when there is neither.
std::u16string DeviceToolTip(const char* description, const gpu::AdapterDevice* device) {
  if (device == nullptr) return {};
  std::u16string tip;
  if (!device->name.empty() && device->name != description) {
    tip = u"実際のデバイス: ";
    tip += text::Utf8ToUtf16(device->name);
    tip += u"（";
    tip += KindText(device->kind);
    tip += u"）";
  }
  if (!device->note.empty()) {
    // The line break goes in only between two parts, so a note alone starts on the first line.
    if (!tip.empty()) tip += u"\n";
    tip += text::Utf8ToUtf16(device->note);
  }
  return tip;
}
}  // namespace

CConfigDlg::CConfigDlg(CWnd* pParent)
    : CDialog(IDD_VANTOCONFIG_DIALOG, pParent),
      m_hIcon(LoadIconResource(IDR_MAINFRAME)),
      m_nFormatIndex(0),
      m_bUseYUV(0) {}

CConfigDlg::~CConfigDlg() = default;

void CConfigDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_FORMAT, m_cboFormat);
  DDX_Control(pDX, IDC_ADAPTER, m_cboAdapter);
  DDX_Control(pDX, IDC_USEYUV, m_chkUseYUV);
}

BEGIN_MESSAGE_MAP(CConfigDlg, CDialog)
ON_WM_SYSCOMMAND()
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_WM_CREATE()
ON_CBN_SELCHANGE(IDC_FORMAT, CConfigDlg::OnCbnSelchangeFormat)
ON_CBN_SELCHANGE(IDC_ADAPTER, CConfigDlg::OnCbnSelchangeAdapter)
ON_BN_CLICKED(IDC_USEYUV, CConfigDlg::OnBnClickedUseYUV)
END_MESSAGE_MAP()

BOOL CConfigDlg::OnInitDialog() {
  // Must come first: the base call runs DoDataExchange, which attaches the control members used
  // below.
  CDialog::OnInitDialog();

  AppendAboutEntry();

  SetIcon(m_hIcon, TRUE);
  SetIcon(m_hIcon, FALSE);

  m_cboFormat.AddString(kFormat32);
  m_cboFormat.AddString(kFormat16);
  m_cboFormat.SetCurSel(m_nFormatIndex);

  for (std::uint32_t i = 0; m_pAdapters != nullptr && i < m_pAdapters->GetCount(); ++i) {
    const char* description = m_pAdapters->GetDescription(i);
    const int entry = m_cboAdapter.AddString(text::NarrowToUtf16(description));
    const std::u16string tip = DeviceToolTip(description, m_pAdapters->GetDevice(i));
    if (entry >= 0 && !tip.empty()) m_cboAdapter.SetItemToolTip(entry, tip);
  }
  m_cboAdapter.SetCurSel(m_nAdapterIndex);

  // A preset of 2 shows as checked and stays 2 until a click, which stores 1 or 0.
  m_chkUseYUV.SetCheck(m_bUseYUV != 0 ? BST_CHECKED : BST_UNCHECKED);
  return TRUE;  // the focus goes to the first tab stop, OK
}

void CConfigDlg::AppendAboutEntry() {
  CMenu* pSysMenu = GetSystemMenu(FALSE);
  if (pSysMenu == nullptr) return;
  const std::u16string about = LoadStringResource(IDS_ABOUTBOX);
  // Leaves before the separator is added, so a missing text puts no stray line in the menu.
  if (about.empty()) return;
  pSysMenu->AppendMenu(MF_SEPARATOR);
  pSysMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, about.c_str());
}

void CConfigDlg::OnSysCommand(UINT nID, LPARAM lParam) {
  // A command that arrives as 0xF012 is compared as 0xF010, so IDM_ABOUTBOX can match only if its
  // own low four bits are clear.
  if ((nID & kSysCommandMask) == IDM_ABOUTBOX) {
    CAboutDlg dlgAbout;
    dlgAbout.DoModal();
  } else {
    CDialog::OnSysCommand(nID, lParam);
  }
}

// A client 37 wide and an icon 32 wide give (37 - 32 + 1) / 2 = 3, which leaves 2 on the right.
void CConfigDlg::IconOrigin(int clientWidth, int clientHeight, int iconWidth, int iconHeight,
                            int* x, int* y) {
  *x = (clientWidth - iconWidth + 1) / 2;
  *y = (clientHeight - iconHeight + 1) / 2;
}

void CConfigDlg::OnPaint() {
  if (!IsIconic()) {
    CDialog::OnPaint();
    return;
  }
  // Made only on the minimised path: the base's OnPaint does its own painting, and a second paint
  // context for the same WM_PAINT would find nothing left to draw.
  CPaintDC dc(this);
  SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
  const int cxIcon = GetSystemMetrics(SM_CXICON);
  const int cyIcon = GetSystemMetrics(SM_CYICON);
  CRect rect;
  GetClientRect(&rect);
  int x = 0;
  int y = 0;
  IconOrigin(rect.Width(), rect.Height(), cxIcon, cyIcon, &x, &y);
  dc.DrawIcon(x, y, m_hIcon);
}

HICON CConfigDlg::OnQueryDragIcon() { return m_hIcon; }

int CConfigDlg::OnCreate(LPCREATESTRUCT lpCreateStruct) {
  return CDialog::OnCreate(lpCreateStruct);
}

void CConfigDlg::OnCbnSelchangeFormat() { m_nFormatIndex = m_cboFormat.GetCurSel(); }

// The list position serves as the adapter's ordinal because OnInitDialog adds the entries in that
// order.
void CConfigDlg::OnCbnSelchangeAdapter() { m_nAdapterIndex = m_cboAdapter.GetCurSel(); }

void CConfigDlg::OnBnClickedUseYUV() { m_bUseYUV = m_chkUseYUV.GetCheck() == BST_CHECKED ? 1 : 0; }

}  // namespace vanto
