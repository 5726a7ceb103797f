/*
 * Drives modal dialogs and popup menus from inside their own event loops, and feeds them a
 * scripted list of adapters. A modal run blocks its caller, so whatever must happen during it is
 * queued on timers beforehand: RunModal starts the script that way, and the script uses the When
 * functions to arm a poll before it opens a nested dialog or menu. Keys and clicks are sent to the
 * native window, which leaves Qt to pick the receiving widget. The adapter lists are process-wide
 * and outlive a test, so each test sets its own.
 */
#include "Harness.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstring>

namespace vanto::test {

namespace {

std::vector<std::string>& AdapterNames() {
  static std::vector<std::string> names;
  return names;
}

std::vector<gpu::AdapterDevice>& AdapterDevices() {
  static std::vector<gpu::AdapterDevice> devices;
  return devices;
}

class FakeQuery final : public gpu::AdapterQuery {
 public:
  bool GetAdapterDevice(std::uint32_t ordinal, gpu::AdapterDevice* device) override {
    // With no devices set, this refuses each ordinal, while the names are still reported.
    if (ordinal >= AdapterDevices().size()) return false;
    *device = AdapterDevices()[ordinal];
    return true;
  }
  std::uint32_t GetAdapterCount() override {
    return static_cast<std::uint32_t>(AdapterNames().size());
  }
  std::int32_t GetAdapterIdentifier(std::uint32_t ordinal, std::uint32_t,
                                    gpu::AdapterIdentifier* record) override {
    if (ordinal >= AdapterNames().size()) return -1;
    *record = {};
    // The record was zeroed above and the last byte is never written, so a name that is too long
    // is cut but still terminated.
    std::strncpy(record->Description, AdapterNames()[ordinal].c_str(),
                 sizeof record->Description - 1);
    return 0;
  }
};

constexpr auto kPatience = std::chrono::seconds(5);

// Polls find() every few milliseconds; the first widget it gives goes to action, once.
void Poll(std::function<QWidget*()> find, std::function<void(QWidget&)> action, const char* what) {
  auto* timer = new QTimer(qApp);  // owned by the application until it is done
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  QObject::connect(timer, &QTimer::timeout, [timer, find, action, deadline, what] {
    if (QWidget* widget = find()) {
      // Stopped before action runs: a nested loop inside action would otherwise fire this timer
      // again and call action twice.
      timer->stop();
      // Deletion waits for the event loop because this lambda, with its captured action, belongs
      // to the timer's connection and is still running.
      timer->deleteLater();
      action(*widget);  // may run a nested loop of its own
    } else if (std::chrono::steady_clock::now() > deadline) {
      timer->stop();
      timer->deleteLater();
      ADD_FAILURE() << "timed out waiting for " << what;
    }
  });
  timer->start(5);
}

}  // namespace

void SetAdapterNames(std::vector<std::string> names) {
  AdapterNames() = std::move(names);
  // Drops devices left from earlier names, so SetAdapterDevices has to come after this call.
  AdapterDevices().clear();
}

void SetAdapterDevices(std::vector<gpu::AdapterDevice> devices) {
  AdapterDevices() = std::move(devices);
}

std::unique_ptr<gpu::AdapterQuery> FakeAdapterQuery(std::uint32_t) {
  return std::make_unique<FakeQuery>();
}

ui::INT_PTR RunModal(ui::CDialog& dialog, const std::function<void(QDialog&)>& script) {
  bool started = false;
  QTimer starter;  // local, so that a run that never starts leaves nothing behind
  starter.setSingleShot(true);
  QObject::connect(&starter, &QTimer::timeout, [&] {
    auto* window = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (window == nullptr) {
      ADD_FAILURE() << "no modal dialog is running";
      return;
    }
    started = true;
    script(*window);
  });
  // A zero timeout fires only once an event loop runs, which here is the one inside DoModal.
  starter.start(0);

  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [] {
    // Ends the innermost dialog first; each done() uncovers the one beneath, until no modal dialog
    // is left.
    ADD_FAILURE() << "the dialog was still open when the test gave up";
    while (auto* open = qobject_cast<QDialog*>(QApplication::activeModalWidget())) open->done(-2);
  });
  watchdog.start(15000);

  const ui::INT_PTR result = dialog.DoModal();
  // A result of -1 is accepted without the script having run.
  EXPECT_TRUE(started || result == -1) << "the script never ran";
  return result;
}

void WhenModal(const std::function<void(QDialog&)>& action, const QWidget* except) {
  Poll(
      [except]() -> QWidget* {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        return dialog != nullptr && dialog != except && dialog->isVisible() ? dialog : nullptr;
      },
      [action](QWidget& widget) { action(static_cast<QDialog&>(widget)); }, "a modal dialog");
}

void WhenMessageBox(const std::function<void(QMessageBox&)>& action) {
  WhenModal(
      [action](QDialog& dialog) {
        auto* box = qobject_cast<QMessageBox*>(&dialog);
        // On failure this returns from the lambda, so the null box is never used; the dialog stays
        // open for RunModal's watchdog to end.
        ASSERT_NE(box, nullptr) << "the modal dialog is no message box";
        action(*box);
      },
      nullptr);
}

void WhenPopup(const std::function<void(QMenu&)>& action) {
  Poll([]() -> QWidget* { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); },
       [action](QWidget& widget) { action(static_cast<QMenu&>(widget)); }, "a popup menu");
}

namespace {

bool PopupOpensWithin(const std::function<void()>& trigger, QStringList* texts, int waitMs) {
  bool opened = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      opened = true;
      if (texts != nullptr) *texts = EntryTexts(*menu);
      menu->close();
    }
  });
  // Polling starts before trigger, since trigger may block in the menu's own loop and return only
  // after the poll has closed it.
  poll.start(5);
  trigger();
  return QTest::qWaitFor([&] { return opened; }, waitMs);
}

}  // namespace

bool PopupOpens(const std::function<void()>& trigger, QStringList* texts) {
  return PopupOpensWithin(trigger, texts, 20000);
}

bool NoPopupOpens(const std::function<void()>& trigger) {
  // A passing call takes the full 3000 ms; only a popup ends the wait early.
  return !PopupOpensWithin(trigger, nullptr, 3000);
}

void Key(QWidget& window, Qt::Key key, Qt::KeyboardModifiers modifiers) {
  QTest::keyClick(window.window()->windowHandle(), key, modifiers);
}

void Type(QWidget& window, const QString& text) {
  // The text has to stay within Latin-1, as toLatin1 gives 0 for other characters.
  for (const QChar c : text) QTest::keyClick(window.window()->windowHandle(), c.toLatin1());
}

void Click(QWidget& widget, Qt::MouseButton button, QPoint at) {
  // QPoint(0, 0) counts as null, so the default argument and an explicit top left corner both
  // click the centre.
  if (at.isNull()) at = widget.rect().center();
  QWidget* top = widget.window();
  QTest::mouseClick(top->windowHandle(), button, Qt::NoModifier, widget.mapTo(top, at));
}

QStringList EntryTexts(const QMenu& menu) {
  QStringList texts;
  for (const QAction* action : menu.actions()) {
    texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
  }
  return texts;
}

}  // namespace vanto::test
