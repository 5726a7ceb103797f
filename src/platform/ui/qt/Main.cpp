// The process entry of the Qt build: the class library's flow, with the Qt application (made
// only if a window needs one) destroyed before main returns.
#include <malloc.h>

#include "platform/gpu/AdapterQuery.h"
#include "platform/ui/Framework.h"
#include "platform/ui/qt/QtApplication.h"
#include "settings/SettingsFile.h"

int main(int argc, char** argv) {
  // No fast bins in glibc's heap: a freed small block merges with its free neighbours at once.
  // A large settings document is millions of small blocks; in fast bins they all waited for
  // one merge at the first large request after the document was freed (in the window layer's
  // teardown). Measured, whole processes: OK -> exit 0.83 -> 0.57 s on a 20 MB file and
  // 7.4 -> 5.1 s on 200 MB, Cancel -> exit 0.28 -> 0.09 s on 20 MB, the load unchanged. glibc's
  // trim threshold, top pad and arena count made no difference there.
  mallopt(M_MXFAST, 0);
  const vanto::ui::qt::ApplicationScope qtApplication(argc > 0 ? argv[0] : nullptr);
  // The adapter query and the window system's start are two waits of their own (the Vulkan
  // loader and its drivers; Qt's platform, fonts and style): side by side, in two processes, as
  // one process's dynamic linker loads one library at a time. The environment is settled first,
  // for both.
  vanto::ui::qt::PrepareSessionBus();
  vanto::gpu::StartAdapterQuery();
  // A big settings file takes longer to parse than both; the parse goes beside them too, and
  // only reads: nothing is written before the query has succeeded.
  vanto::CSettingsFile::StartReading();
  vanto::ui::qt::StartApplication();
  return vanto::ui::AfxWinMain();
}
