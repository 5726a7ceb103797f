// The Qt backend's part of the program's start (Backend.h's PrepareStart, StartWindowSystem).
#include <malloc.h>

#include "platform/ui/Backend.h"
#include "platform/ui/qt/QtApplication.h"

namespace vanto::ui::backend {

void PrepareStart() {
  // No fast bins in glibc's heap: a freed small block merges with its free neighbours at once.
  // A large settings document is millions of small blocks; in fast bins they all waited for
  // one merge at the first large request after the document was freed (in the window layer's
  // teardown). Measured, whole processes: OK -> exit 0.83 -> 0.57 s on a 20 MB file and
  // 7.4 -> 5.1 s on 200 MB, Cancel -> exit 0.28 -> 0.09 s on 20 MB, the load unchanged. glibc's
  // trim threshold, top pad and arena count made no difference there.
  mallopt(M_MXFAST, 0);
  // The environment is settled before the adapter query's process and Qt start: both see it.
  qt::PrepareSessionBus();
}

// The adapter query and the window system's start are two waits of their own (the Vulkan
// loader and its drivers; Qt's platform, fonts and style): side by side, in two processes, as
// one process's dynamic linker loads one library at a time.
void StartWindowSystem() { qt::StartApplication(); }

}  // namespace vanto::ui::backend
