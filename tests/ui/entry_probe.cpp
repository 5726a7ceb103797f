// A program on the Qt build's process entry, for the tests of its start and end:
//   VANTO_PROBE=exit    touches what the settings dialog's constructor touches, then ends
//                       through std::exit(1) as a failed adapter enumeration does (the Qt
//                       application is made at the start where a display is named);
//   VANTO_PROBE=dialog  runs a dialog that prints the command line Qt was given and ends itself.
// It prints when the Qt application is destroyed and when static objects are, in that order.
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/ui/Framework.h"
#include "resources/resource.h"

namespace {

struct StaticTeardown {
  ~StaticTeardown() { std::puts("statics destroyed"); }
} g_staticTeardown;

class CArgumentsDlg : public vanto::ui::CDialog {
 public:
  CArgumentsDlg() : CDialog(IDD_ABOUTBOX) {}
  vanto::ui::BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    std::printf("qt arguments: %s\n", qPrintable(QCoreApplication::arguments().join(' ')));
    QObject::connect(QCoreApplication::instance(), &QObject::destroyed,
                     [] { std::puts("application destroyed"); });
    EndDialog(vanto::ui::IDOK);
    return vanto::ui::TRUE;
  }
};

class CProbeApp : public vanto::ui::CWinApp {
 public:
  vanto::ui::BOOL InitInstance() override {
    const char* mode = std::getenv("VANTO_PROBE");
    if (mode != nullptr && std::string_view(mode) == "exit") {
      vanto::ui::InitCommonControls();
      const bool loaded = vanto::ui::LoadIconResource(IDR_MAINFRAME) != nullptr &&
                          !vanto::ui::LoadStringResource(IDS_ABOUTBOX).empty();
      std::printf("resources %s, qt application %s\n", loaded ? "loaded" : "missing",
                  QCoreApplication::instance() != nullptr ? "made" : "not made");
      if (QCoreApplication::instance() != nullptr) {
        QObject::connect(QCoreApplication::instance(), &QObject::destroyed,
                         [] { std::puts("application destroyed"); });
      }
      std::fflush(stdout);
      std::exit(1);
    }
    CArgumentsDlg dlg;
    std::printf("result %d\n", static_cast<int>(dlg.DoModal()));
    return vanto::ui::FALSE;
  }
};

CProbeApp theApp;

}  // namespace
