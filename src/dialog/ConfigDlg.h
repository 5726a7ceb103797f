// CConfigDlg: the settings dialog "TALVERIN Config". It shows the adapter list, the format list
// and the YUV check box preset from its three public values, and keeps each value in step with
// its control through that control's change notification. It reads and writes no file.
#pragma once

#include <cstdint>

#include "platform/ui/Framework.h"

namespace vanto {

class CAdapterList;

class CConfigDlg : public ui::CDialog {
 public:
  explicit CConfigDlg(ui::CWnd* pParent = nullptr);
  ~CConfigDlg() override;

  // Where a minimised window draws its icon: the client area's centre, the larger half of an
  // odd remainder to the left and above.
  static void IconOrigin(int clientWidth, int clientHeight, int iconWidth, int iconHeight, int* x,
                         int* y);

  ui::BOOL OnInitDialog() override;

 protected:
  void DoDataExchange(ui::CDataExchange* pDX) override;

  // ---- handlers ----
  void OnSysCommand(ui::UINT nID, ui::LPARAM lParam);
  void OnPaint();
  ui::HICON OnQueryDragIcon();
  int OnCreate(ui::LPCREATESTRUCT lpCreateStruct);
  void OnCbnSelchangeFormat();
  void OnCbnSelchangeAdapter();
  void OnBnClickedUseYUV();

 private:
  void AppendAboutEntry();

  // Members in their order of declaration, which is also their order of construction and (in
  // reverse) of destruction, and so fixed: the public values between the controls are where the
  // dialog's definition puts them. Keep the order; do not gather the public members in one
  // section. The values are set by the caller before DoModal and read after it.
  ui::HICON m_hIcon;  // icon 130, shared, never destroyed here

 public:
  CAdapterList* m_pAdapters = nullptr;  // not owned

 private:
  ui::CComboBox m_cboFormat;

 public:
  std::int32_t m_nFormatIndex;  // 0 = 32-bit X8R8G8B8, 1 = 16-bit R5G6B5

 private:
  ui::CComboBox m_cboAdapter;

 public:
  std::int32_t m_nAdapterIndex = ui::CB_ERR;  // the adapter's ordinal; -1 for no selection
  std::int32_t m_bUseYUV;                     // zero is off, anything else on

 private:
  ui::CButton m_chkUseYUV;

  DECLARE_MESSAGE_MAP()
};

}  // namespace vanto
