// The Qt window of one modal dialog: a QDialog built from the dialog's template (controls, ids,
// texts, tab order, dialog-unit rectangles in the template's font) that hands the user's input to
// its CDialog as the framework's events. Pairs with QtFramework.cpp, which gives the framework's
// operations on these windows; handles (HWND, HMENU) are pointers to the objects here.
#pragma once

#include <QDialog>
#include <QFont>
#include <QString>
#include <exception>
#include <optional>
#include <vector>

#include "platform/ui/Framework.h"
#include "resources/DialogTemplates.h"

class QComboBox;
class QPaintEvent;

namespace vanto::ui::qt {

class TitleStrip;

// Dialog units to pixels, from the base units of the font in use, as the window system does.
struct DialogUnits {
  int baseX = 0;                             // average width of A-Z and a-z, rounded
  int baseY = 0;                             // the font's height
  static DialogUnits Of(const QFont& font);  // at the screen's resolution
  int X(int units) const;
  int Y(int units) const;
};

// The template's face, with the Japanese Gothic faces of the same design standing in for it.
QFont TemplateFont(const res::DialogTemplate& tmpl);

// Widens a combo box's drop-down list to its longest entry, up to the width of the screen's work
// area; the field keeps its own width.
void FitDropDownToEntries(QComboBox& combo);
// The field's tooltip is its selected entry's (none when that has none).
void ShowCurrentEntryToolTip(QComboBox& combo);

// The window menu of a dialog, kept as a model and shown as a popup when asked for.
struct WindowMenu {
  struct Item {
    UINT flags;
    UINT id;
    QString text;
  };
  std::vector<Item> items;
  void Reset();  // the window system's own entries only
};

class DialogWindow final : public QDialog {
 public:
  DialogWindow(CDialog& dialog, const res::DialogTemplate& tmpl, QWidget* owner);
  ~DialogWindow() override;

  // The live window, control or menu behind a handle, or null.
  static DialogWindow* FromHandle(HWND hWnd);
  static QWidget* ControlFromHandle(HWND hWnd);
  static WindowMenu* MenuFromHandle(HMENU hMenu);

  HWND Handle() { return static_cast<QWidget*>(this); }
  void CreateControls();
  QWidget* Control(int id) const;
  // The client area, in its own coordinates: the window less the caption it draws itself.
  QRect ClientRect() const;
  bool HasWindowMenu() const;
  WindowMenu& Menu() { return m_menu; }
  HICON SetIcon(HICON icon, bool big);
  void FocusFirstTabStop();

  // The modal run: ends with the value given to End.
  int RunModal();
  void End(int result);
  std::optional<int> Result() const { return m_result; }

  // What the window system does with a command or a system command nobody handled.
  void DefaultSysCommand(UINT id);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void reject() override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // Runs one of the dialog's handlers. C++ exceptions never cross Qt's event loop: one that a
  // handler throws ends the dialog with -1 and comes out of RunModal once exec is back.
  template <typename Handler>
  void Guarded(Handler&& handler);
  void Notify(UINT code, int id);
  void Command(int id);
  void SysCommand(UINT id);
  void ShowWindowMenu(const QPoint& globalPos);
  void OpenMenuFromKeyboard();
  QWidget* CreateControl(const res::ControlTemplate& control);
  QComboBox* CreateComboBox(const res::ControlTemplate& control);

  struct ControlRecord {
    int id;
    QWidget* widget;  // a child of this window
    bool tabStop;
  };

  CDialog& m_dialog;
  const res::DialogTemplate& m_template;
  DialogUnits m_units;
  std::vector<ControlRecord> m_controls;
  WindowMenu m_menu;
  HICON m_bigIcon = nullptr;
  HICON m_smallIcon = nullptr;
  std::optional<int> m_result;
  bool m_running = false;
  std::exception_ptr m_pending;  // what a handler threw, raised again after exec
  bool m_inEditMenu = false;
  TitleStrip* m_strip = nullptr;  // a child, where the dialog draws its own caption
  QPoint m_clientOrigin;          // where the client area starts in the window
  QSize m_clientSize;             // the template's size
};

}  // namespace vanto::ui::qt
