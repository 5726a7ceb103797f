// The process entry of the Qt build: the program's start, then the class library's flow, with
// the Qt application (made only if a window needs one) destroyed before main returns.
#include "app/Start.h"
#include "platform/ui/Framework.h"
#include "platform/ui/qt/QtApplication.h"

int main(int argc, char** argv) {
  const vanto::ui::qt::ApplicationScope qtApplication(argc > 0 ? argv[0] : nullptr);
  vanto::StartProgram();
  return vanto::ui::AfxWinMain();
}
