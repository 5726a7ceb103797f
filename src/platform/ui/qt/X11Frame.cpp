/*
 * Overwrites a window's Motif hints property on the X server, over the connection Qt already
 * holds, which stays Qt's to close.
 */
#include "platform/ui/qt/X11Frame.h"
//
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace vanto::ui::qt {

namespace {

// The Motif window manager hints, as window managers read them.
constexpr std::uint32_t kHintsFunctions = 1U << 0;
constexpr std::uint32_t kHintsDecorations = 1U << 1;
// Move and close make 4 | 32 = 36; bit 0 stays clear, as it would turn the list into exceptions.
constexpr std::uint32_t kFunctionMove = 1U << 2;
constexpr std::uint32_t kFunctionClose = 1U << 5;
constexpr std::uint32_t kDecorationBorder = 1U << 1;
constexpr std::uint32_t kDecorationTitle = 1U << 3;
constexpr std::uint32_t kDecorationMenu = 1U << 4;

// xcb allocates replies with malloc, so they go back through free, not delete.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

}  // namespace

void AskForFixedFrame(QWidget& window) {
  auto* x11 =
      qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (x11 == nullptr || x11->connection() == nullptr) return;
  xcb_connection_t* connection = x11->connection();
  constexpr char kName[] = "_MOTIF_WM_HINTS";
  // Waits for the server's reply; the 0 has the atom created if absent.
  const std::unique_ptr<xcb_intern_atom_reply_t, FreeDeleter> atom(xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, std::strlen(kName), kName), nullptr));
  if (!atom) return;
  // flags, functions, decorations, input mode, status
  const std::array<std::uint32_t, 5> hints{
      kHintsFunctions | kHintsDecorations, kFunctionMove | kFunctionClose,
      kDecorationBorder | kDecorationTitle | kDecorationMenu, 0, 0};
  // winId() creates the native window if there is none yet, so the property can precede the first
  // show.
  const auto id = static_cast<xcb_window_t>(window.winId());
  // The length counts 32-bit items: 5, not 20 bytes.
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atom->atom, atom->atom, 32,
                      static_cast<std::uint32_t>(hints.size()), hints.data());
  xcb_flush(connection);
}

}  // namespace vanto::ui::qt
