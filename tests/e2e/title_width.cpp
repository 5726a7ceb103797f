// Prints the settings dialog's title and the width its text takes in a bold face of the dialog's
// font, so that the Wayland tests can tell a whole title in a screenshot from a cut one. It lays
// out the text alone, on Qt's offscreen platform.
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <cstdio>

#include "platform/ui/qt/DialogWindow.h"
#include "resources/DialogTemplates.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  const QGuiApplication app(argc, argv);
  const vanto::res::DialogTemplate& dialog = vanto::res::ConfigDialogTemplate();
  QFont font = vanto::ui::qt::TemplateFont(dialog);
  font.setBold(true);
  const QFontMetrics metrics(font);
  const QString title = QString::fromUtf16(dialog.title);
  std::printf("%s\n%d\n", qPrintable(title), metrics.horizontalAdvance(title));
  return 0;
}
