// What the UI tests share: a fake adapter query, a way to act from inside a modal run, and the
// widgets behind control ids. Everything runs on real Qt widgets (the offscreen platform).
#pragma once

#include <QDialog>
#include <QMenu>
#include <QMessageBox>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gpu/AdapterQuery.h"
#include "platform/ui/Backend.h"
#include "platform/ui/Framework.h"

namespace vanto::test {

// The adapters that FakeAdapterQuery reports, in order; it names no device behind them.
void SetAdapterNames(std::vector<std::string> names);
// The devices behind the adapters (one each), as the Linux build's query names them.
void SetAdapterDevices(std::vector<gpu::AdapterDevice> devices);
std::unique_ptr<gpu::AdapterQuery> FakeAdapterQuery(std::uint32_t sdkVersion);

// Runs dialog.DoModal() and calls script with its window from inside the modal loop, once the
// window is up. The script has to end the dialog; a run that hangs is ended and fails the test.
ui::INT_PTR RunModal(ui::CDialog& dialog, const std::function<void(QDialog&)>& script);

// Calls action from the event loop as soon as a modal dialog other than except is shown (or a
// popup menu opens), checking every few milliseconds; fails the test when none comes.
void WhenModal(const std::function<void(QDialog&)>& action, const QWidget* except);
// As WhenModal for a message box of no owner dialog: fails the test when the dialog is none.
void WhenMessageBox(const std::function<void(QMessageBox&)>& action);
void WhenPopup(const std::function<void(QMenu&)>& action);
// True when trigger opens a popup menu (it is then closed), waiting generously: under a
// sanitizer on a loaded machine a popup can take seconds to come up.
bool PopupOpens(const std::function<void()>& trigger, QStringList* texts = nullptr);
// True when trigger opens no popup menu within a short time, which the case waits out.
bool NoPopupOpens(const std::function<void()>& trigger);

// The widget of control id in a running dialog.
template <class W>
W* ControlOf(const ui::CDialog& dialog, int id) {
  return qobject_cast<W*>(static_cast<QWidget*>(ui::backend::GetDlgItem(dialog.m_hWnd, id)));
}

// Keys and clicks through the window system's path: focus, shortcuts and modality apply.
void Key(QWidget& window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
void Type(QWidget& window, const QString& text);
void Click(QWidget& widget, Qt::MouseButton button = Qt::LeftButton, QPoint at = {});

// The texts of a menu's entries, separators as "-".
QStringList EntryTexts(const QMenu& menu);

}  // namespace vanto::test
