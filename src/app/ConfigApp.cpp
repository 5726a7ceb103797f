#include "app/ConfigApp.h"

#include <cstdlib>
#include <string>

#include "adapters/AdapterList.h"
#include "dialog/ConfigDlg.h"
#include "settings/SettingsFile.h"

namespace vanto {

using namespace ui;

namespace {

constexpr int kExitEnumerationFailed = 1;
constexpr int kExitRunFailed = 2;

constexpr char16_t kCaption[] = u"TALVERIN Config";
constexpr char16_t kCannotReadWrite[] = u"設定ファイル VantoConfig.xml を読み書きできません。";
constexpr char16_t kWrongRoot[] =
    u"設定ファイル VantoConfig.xml のルート要素が Property "
    u"ではありません。ファイルは変更していません。";
constexpr char16_t kCannotSave[] =
    u"設定ファイル VantoConfig.xml を保存できませんでした。ファイルは変更していません。";
constexpr char16_t kDialogFailed[] = u"設定ダイアログを表示できませんでした。";
constexpr char16_t kKeptCopy[] =
    u"読み込めなかった設定ファイルを VantoConfig.xml.bak として残しました。";

// The component's text, or the status code when it gave none.
std::u16string Reason(const CStatusError& error) {
  if (!error.GetDescription().empty()) return error.GetDescription();
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string code = u"0x";
  const auto value = static_cast<std::uint32_t>(error.GetStatus());
  for (int shift = 28; shift >= 0; shift -= 4) code.push_back(kHex[(value >> shift) & 0xF]);
  return u"エラー " + code;
}

}  // namespace

CConfigApp::CConfigApp() : CWinApp(nullptr) {}

CConfigApp::~CConfigApp() = default;

BEGIN_MESSAGE_MAP(CConfigApp, CWinApp)
ON_COMMAND(ID_HELP, CWinApp::OnHelp)
END_MESSAGE_MAP()

BOOL CConfigApp::InitInstance() {
  InitCommonControls();
  CWinApp::InitInstance();

  std::optional<CStatusError> error;
  const Ending ending = ConfigureAndTearDown(error);
  ShowEnding(ending, error);
  m_nExitCode = (ending == Ending::Error || ending == Ending::DialogFailed) ? kExitRunFailed : 0;
  return FALSE;
}

CConfigApp::Ending CConfigApp::ConfigureAndTearDown(std::optional<CStatusError>& error) {
  // Locals in their order of construction; they are destroyed in the reverse order: the
  // settings file, then the adapter list, then the dialog.
  CConfigDlg dlg(nullptr);
  m_pMainWnd = &dlg;

  CAdapterList adapters;
  if (!adapters.Enumerate()) {
    // Nothing shown, nothing opened; only the runtime's exit processing runs.
    std::exit(kExitEnumerationFailed);
  }

  Ending ending = Ending::Done;
  {
    std::optional<CSettingsFile> settings;
    try {
      settings.emplace(&adapters);
      settings->Open();
      dlg.m_pAdapters = &adapters;
      dlg.m_nFormatIndex = settings->GetFormatIndex();
      dlg.m_nAdapterIndex = settings->GetAdapterIndex();
      dlg.m_bUseYUV = settings->GetUseYUV();

      const INT_PTR result = dlg.DoModal();
      if (result == IDOK) {
        settings->SetFormatIndex(dlg.m_nFormatIndex);
        settings->SetAdapterIndex(dlg.m_nAdapterIndex);
        settings->SetUseYUV(dlg.m_bUseYUV);
        settings->Save();
        if (settings->KeptUnreadableCopy()) ending = Ending::KeptUnreadableCopy;
      } else if (result == -1) {
        ending = Ending::DialogFailed;
      }
    } catch (const CStatusError& e) {
      // The one place that catches: the run stops here and the teardown goes on in order.
      error = e;
      ending = Ending::Error;
    }
    adapters.ReleaseDirect3D();
  }                      // the settings file: the document, then the DOM runtime
  m_pMainWnd = nullptr;  // the dialog is about to go; nothing may find it afterwards
  return ending;
}

void CConfigApp::ShowEnding(Ending ending, const std::optional<CStatusError>& error) {
  switch (ending) {
    case Ending::Done:
      return;
    case Ending::DialogFailed:
      ShowMessage(nullptr, kDialogFailed, kCaption, MessageIcon::Error);
      return;
    case Ending::KeptUnreadableCopy:
      ShowMessage(nullptr, kKeptCopy, kCaption, MessageIcon::Information);
      return;
    case Ending::Error:
      break;
  }
  std::u16string text;
  switch (error->GetKind()) {
    case ErrorKind::WrongRoot:
      text = kWrongRoot;
      break;
    case ErrorKind::SaveRefused:
      text = std::u16string(kCannotSave) + u"\n" + Reason(*error);
      break;
    case ErrorKind::Dom:
      text = std::u16string(kCannotReadWrite) + u"\n" + Reason(*error);
      break;
  }
  ShowMessage(nullptr, text, kCaption, MessageIcon::Error);
}

}  // namespace vanto
