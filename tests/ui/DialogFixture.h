// A settings dialog prepared as the configuration run prepares it (the fake adapters, the three
// values, the application's main window), whose system commands are recorded on their way to
// the dialog's own handler.
#pragma once

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <vector>

#include "Harness.h"
#include "adapters/AdapterList.h"
#include "dialog/ConfigDlg.h"
#include "resources/resource.h"

namespace vanto::test {

class CRecordingDlg : public CConfigDlg {
 public:
  std::vector<ui::UINT> m_sysCommands;

 protected:
  void OnSysCommand(ui::UINT nID, ui::LPARAM lParam) {
    m_sysCommands.push_back(nID);
    CConfigDlg::OnSysCommand(nID, lParam);
  }

  DECLARE_MESSAGE_MAP()
};

inline const QString kFormat32 = QStringLiteral("32Bit-X8R8G8B8フォーマット");
inline const QString kFormat16 = QStringLiteral("16Bit-R5G6B5フォーマット");
inline const QString kAboutTitle = QStringLiteral("バージョン情報 VantoConfig");

class DialogFixture : public ::testing::Test {
 protected:
  void SetUp() override { SetAdapterNames({"Adapter A", "Adapter B"}); }

  // Sets the three values and runs the dialog with script acting inside it.
  ui::INT_PTR Run(int format, int adapter, int yuv, const std::function<void(QDialog&)>& script) {
    EXPECT_TRUE(m_adapters.Enumerate());
    m_dlg.m_pAdapters = &m_adapters;
    m_dlg.m_nFormatIndex = format;
    m_dlg.m_nAdapterIndex = adapter;
    m_dlg.m_bUseYUV = yuv;
    m_app.m_pMainWnd = &m_dlg;
    return RunModal(m_dlg, script);
  }

  QPushButton* Ok() { return ControlOf<QPushButton>(m_dlg, IDOK_ID); }
  QPushButton* Cancel() { return ControlOf<QPushButton>(m_dlg, IDCANCEL_ID); }
  QComboBox* Format() { return ControlOf<QComboBox>(m_dlg, IDC_FORMAT); }
  QComboBox* Adapter() { return ControlOf<QComboBox>(m_dlg, IDC_ADAPTER); }
  QCheckBox* UseYuv() { return ControlOf<QCheckBox>(m_dlg, IDC_USEYUV); }

  ui::CWinApp m_app;  // AfxGetApp(), whose main window owns the About box
  CAdapterList m_adapters{&FakeAdapterQuery};
  CRecordingDlg m_dlg;
};

}  // namespace vanto::test
