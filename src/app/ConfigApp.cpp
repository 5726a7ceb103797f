#include "app/ConfigApp.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>

#include "adapters/AdapterList.h"
#include "app/Messages.h"
#include "dialog/ConfigDlg.h"
#include "settings/SettingsFile.h"

namespace vanto {

using namespace ui;

namespace {

constexpr int kExitEnumerationFailed = 1;
constexpr int kExitRunFailed = 2;

constexpr char16_t kCaption[] = u"TALVERIN Config";
constexpr char16_t kDialogFailed[] = u"設定ダイアログを表示できませんでした。";
constexpr char16_t kKeptCopy[] =
    u"読み込めなかった設定ファイルを VantoConfig.xml.bak として残しました。";
constexpr char16_t kConverted[] =
    u"設定ファイル VantoConfig.xml を UTF-8 に変換して保存しました。元のファイルは "
    u"VantoConfig.xml.bak として残しました。";
constexpr char16_t kKeptCut[] =
    u"設定ファイル VantoConfig.xml の NUL 文字より後ろの部分は読み込めないため保存しませんでした。"
    u"元のファイルは VantoConfig.xml.bak として残しました。";
constexpr char16_t kRestored[] =
    u"前回の保存が中断されたため、VantoConfig.xml を保存前の内容に戻しました。";
constexpr char16_t kForeignAfterInterruption[] =
    u"前回の保存が中断されたあとで VantoConfig.xml は他のプログラムによって書き換えられて"
    u"いたため、そのままにしました。保存前の内容は次の場所に残しています: ";

// The desktop's displays, for a query whose list has one adapter per display.
std::uint32_t CountDisplays() {
  return static_cast<std::uint32_t>(std::max(1, GetSystemMetrics(SM_CMONITORS)));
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
  m_nExitCode = (ending == Ending::Error || ending == Ending::DialogFailed) ? kExitRunFailed : 0;
  try {
    ShowEnding(ending, error);
  } catch (const std::bad_alloc&) {
    // No memory left even for the message: the exit status still tells how the run ended.
  }
  return FALSE;
}

CConfigApp::Ending CConfigApp::ConfigureAndTearDown(std::optional<CStatusError>& error) {
  // Locals in their order of construction; they are destroyed in the reverse order: the
  // settings file, then the adapter list, then the dialog.
  CConfigDlg dlg(nullptr);
  m_pMainWnd = &dlg;

  CAdapterList adapters(&gpu::CreateAdapterQuery, &CountDisplays);
  Ending ending = Ending::Done;
  {
    std::optional<CSettingsFile> settings;
    try {
      if (!adapters.Enumerate()) {
        // Nothing shown, nothing opened; only the runtime's exit processing runs.
        std::exit(kExitEnumerationFailed);
      }
      settings.emplace(&adapters);
      settings->Open();
      if (settings->RestoredInterruptedSave()) {
        ShowMessage(nullptr, kRestored, kCaption, MessageIcon::Information);
      } else if (!settings->KeptRecoveryCopy().empty()) {
        ShowMessage(nullptr, kForeignAfterInterruption + settings->KeptRecoveryCopy().u16string(),
                    kCaption, MessageIcon::Information);
      }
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
        switch (settings->GetSaveNote()) {
          case CSettingsFile::SaveNote::KeptUnreadableCopy:
            ending = Ending::KeptUnreadableCopy;
            break;
          case CSettingsFile::SaveNote::ConvertedToUtf8:
            ending = Ending::ConvertedToUtf8;
            break;
          case CSettingsFile::SaveNote::KeptCutFile:
            ending = Ending::KeptCutFile;
            break;
          case CSettingsFile::SaveNote::None:
            break;
        }
      } else if (result == -1) {
        ending = Ending::DialogFailed;
      }
    } catch (const CStatusError& e) {
      // The one place that catches: the run stops here and the teardown goes on in order.
      ending = Ending::Error;
      try {
        error = e;
      } catch (const std::bad_alloc&) {
        error.emplace(e.GetStatus(), std::u16string(), e.GetKind());  // without its text
      }
    } catch (const std::bad_alloc&) {
      // Memory ran out anywhere in the run (a string, a conversion, a DOM wrapper): a raised
      // error like any other, so the same teardown, message and exit follow.
      ending = Ending::Error;
      error.emplace(kOutOfMemory, std::u16string());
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
    case Ending::ConvertedToUtf8:
      ShowMessage(nullptr, kConverted, kCaption, MessageIcon::Information);
      return;
    case Ending::KeptCutFile:
      ShowMessage(nullptr, kKeptCut, kCaption, MessageIcon::Information);
      return;
    case Ending::Error:
      break;
  }
  ShowMessage(nullptr, ErrorMessageText(*error), kCaption, MessageIcon::Error);
}

}  // namespace vanto
