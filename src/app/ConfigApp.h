// CConfigApp: the application object. Its start-up routine carries the whole program: it
// enumerates the adapters, runs the settings dialog over the settings file and tears down.
#pragma once

#include <optional>

#include "platform/StatusError.h"
#include "platform/ui/Framework.h"

namespace vanto {

class CConfigDlg;
class CAdapterList;

class CConfigApp : public ui::CWinApp {
 public:
  CConfigApp();
  ~CConfigApp() override;

  ui::BOOL InitInstance() override;

 private:
  // How a configuration run ended, for the message shown after the teardown.
  enum class Ending { Done, DialogFailed, KeptUnreadableCopy, ConvertedToUtf8, KeptCutFile, Error };
  Ending ConfigureAndTearDown(std::optional<CStatusError>& error);
  static void ShowEnding(Ending ending, const std::optional<CStatusError>& error);

  DECLARE_MESSAGE_MAP()
};

}  // namespace vanto
