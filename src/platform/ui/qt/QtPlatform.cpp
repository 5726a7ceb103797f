#include "platform/ui/qt/QtPlatform.h"
//
#include <unistd.h>

#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTranslator>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace vanto::ui::qt {

namespace {

std::string_view Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string& GuardMessage() {
  static std::string message;
  return message;
}

QtMessageHandler g_previous = nullptr;

void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    // Qt's own text suggests reinstalling; what is missing is a display, which ours names.
    const std::string& message = GuardMessage();
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    ::_exit(2);
  }
  if (g_previous != nullptr) {
    g_previous(type, context, text);
  } else {
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
  }
}

}  // namespace

std::string PlatformList() {
  if (!Env("QT_QPA_PLATFORM").empty()) return {};
  const bool wayland = !Env("WAYLAND_DISPLAY").empty() || Env("XDG_SESSION_TYPE") == "wayland";
  return wayland ? "wayland;xcb" : "xcb;wayland";
}

QtArguments::QtArguments(const std::string& programName) {
  m_strings.push_back(programName);
  if (std::string list = PlatformList(); !list.empty()) {
    m_strings.emplace_back("-platform");
    m_strings.push_back(std::move(list));
  }
  for (std::string& s : m_strings) m_values.push_back(s.data());
  m_count = static_cast<int>(m_values.size());
  m_values.push_back(nullptr);
}

WindowSystemGuard::WindowSystemGuard(std::string message) {
  GuardMessage() = std::move(message);
  g_previous = qInstallMessageHandler(&OnQtMessage);
}

WindowSystemGuard::~WindowSystemGuard() {
  qInstallMessageHandler(g_previous);
  g_previous = nullptr;
}

std::string DisplaysTried() {
  const auto shown = [](std::string_view value) {
    return value.empty() ? std::string("-") : std::string(value);
  };
  std::string tried =
      "WAYLAND_DISPLAY=" + shown(Env("WAYLAND_DISPLAY")) + ", DISPLAY=" + shown(Env("DISPLAY"));
  // The player's own choice, which is all Qt tried.
  if (!Env("QT_QPA_PLATFORM").empty())
    tried += ", QT_QPA_PLATFORM=" + shown(Env("QT_QPA_PLATFORM"));
  return tried;
}

bool LoadQtTranslations(const QLocale& locale) {
  if (QCoreApplication::instance() == nullptr) return false;
  // One translator at a time; a translator removes itself from the application as it goes.
  static std::unique_ptr<QTranslator> installed;
  installed.reset();
  auto translator = std::make_unique<QTranslator>();
  // qt_LANG.qm names the catalogues of each Qt module (qtbase_LANG.qm and the others).
  if (!translator->load(locale, QStringLiteral("qt"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    return false;
  }
  QCoreApplication::installTranslator(translator.get());
  installed = std::move(translator);
  return true;
}

void PreferFaces(std::span<const char16_t* const> faces) {
  if (qGuiApp == nullptr) return;
  QFont font = QGuiApplication::font();
  // Qt's font matching takes the first family installed, by any of its names (fontconfig
  // lists them in the locale's language first: "IPA Pゴシック" for IPAPGothic under ja_JP);
  // the desktop's own face last, for what the stand-ins lack.
  QStringList families;
  for (const char16_t* face : faces) families << QString::fromUtf16(face);
  families << font.family();
  font.setFamilies(families);
  QGuiApplication::setFont(font);
}

bool JapaneseLocale() {
  std::string_view name = Env("LC_ALL");
  if (name.empty()) name = Env("LC_MESSAGES");
  if (name.empty()) name = Env("LANG");
  return name.substr(0, 3) == "ja_";
}

}  // namespace vanto::ui::qt
