#include "platform/ui/qt/DialogWindow.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QStringList>
#include <QStyle>
#include <QValidator>
#include <algorithm>
#include <utility>

#include "platform/ui/qt/Icons.h"
#include "platform/ui/qt/ProgramIcon.h"
#include "platform/ui/qt/TitleStrip.h"
#include "platform/ui/qt/X11Frame.h"

namespace vanto::ui::qt {

using namespace res::style;
using res::ControlKind;

namespace {

constexpr std::uint32_t kButtonTypeMask = 0x0F;
constexpr std::uint32_t kStaticTypeMask = 0x1F;
constexpr std::uint32_t kComboTypeMask = 0x03;
constexpr UINT kSysCommandMask = 0xFFF0;
constexpr int kLineEditMargin = 2;  // QLineEdit's own space on each side of its text
constexpr int kOwnFrame = 1;        // the line around a window that draws its own caption

// Rounded a * b / c, halves away from zero, as the window system maps dialog units.
int MulDiv(int a, int b, int c) {
  const long long product = static_cast<long long>(a) * b;
  const long long half = c / 2;
  return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}

std::vector<DialogWindow*>& LiveWindows() {
  static std::vector<DialogWindow*> windows;
  return windows;
}

Qt::WindowFlags FlagsFor(const res::DialogTemplate& tmpl, const QWidget* owner) {
  // A window with a task-bar entry of its own is a top-level window; an owned one a dialog.
  Qt::WindowFlags flags =
      (tmpl.exStyle & WS_EX_APPWINDOW) != 0 || owner == nullptr ? Qt::Window : Qt::Dialog;
  // Where the caption is the program's to draw, Qt's own (with its minimise and maximise
  // buttons) gives way to the dialog's title strip. Qt keeps no frameless flag beside the
  // caption's hints.
  if ((tmpl.style & WS_CAPTION) == WS_CAPTION && DrawsOwnCaption()) {
    return flags | Qt::FramelessWindowHint;
  }
  // A fixed frame: no minimise or maximise box, only the close box when there is a window menu.
  flags |= Qt::CustomizeWindowHint;
  if ((tmpl.style & WS_CAPTION) == WS_CAPTION) flags |= Qt::WindowTitleHint;
  if ((tmpl.style & WS_SYSMENU) != 0) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  return flags;
}

// An edit field without automatic scrolling takes no more typed text than it can show. An entry
// that the list puts there may be wider; it can still be shortened, but not lengthened.
class FitsField final : public QValidator {
 public:
  FitsField(QLineEdit* edit, const QComboBox* combo)
      : QValidator(edit), m_edit(edit), m_combo(combo) {
    // The text before each change: validate() already sees the changed one in the field.
    connect(edit, &QLineEdit::textChanged, this, [this](const QString& text) { m_before = text; });
  }

  State validate(QString& input, int&) const override {
    if (m_combo->currentIndex() >= 0 && input == m_combo->itemText(m_combo->currentIndex())) {
      return Acceptable;  // the entry that the list put there
    }
    const QFontMetrics metrics = m_edit->fontMetrics();
    const int room = m_edit->contentsRect().marginsRemoved(m_edit->textMargins()).width() -
                     2 * kLineEditMargin - 1;  // the cursor's column
    const int width = metrics.horizontalAdvance(input);
    return width <= room || width <= metrics.horizontalAdvance(m_before) ? Acceptable : Invalid;
  }

 private:
  QLineEdit* m_edit;
  const QComboBox* m_combo;
  QString m_before;
};

}  // namespace

// ---- dialog units and font -------------------------------------------------------------------

DialogUnits DialogUnits::Of(const QFont& font) {
  const QFontMetrics metrics(font);
  const int alphabet = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return {(alphabet / 26 + 1) / 2, metrics.height()};
}

int DialogUnits::X(int units) const { return MulDiv(units, baseX, 4); }
int DialogUnits::Y(int units) const { return MulDiv(units, baseY, 8); }

QFont TemplateFont(const res::DialogTemplate& tmpl) {
  const QString face = QString::fromUtf16(tmpl.fontFace);
  QFont font(face);
  QStringList families{face};
  for (const char16_t* standIn : res::StandInFaces()) families.append(QString::fromUtf16(standIn));
  font.setFamilies(families);
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(tmpl.pointSize);
  font.setWeight(static_cast<QFont::Weight>(tmpl.weight));
  font.setItalic(tmpl.italic);
  return font;
}

void ShowCurrentEntryToolTip(QComboBox& combo) {
  const QString tip = combo.currentIndex() >= 0
                          ? combo.itemData(combo.currentIndex(), Qt::ToolTipRole).toString()
                          : QString();
  combo.setToolTip(tip);
  if (QLineEdit* field = combo.lineEdit()) field->setToolTip(tip);
}

void FitDropDownToEntries(QComboBox& combo) {
  QAbstractItemView* view = combo.view();
  // What the list's own delegate needs for its widest entry in the list's font (text and the
  // delegate's margins), with the list's frame and a vertical scroll bar.
  const int needed =
      view->sizeHintForColumn(0) + 2 * view->frameWidth() +
      view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view->verticalScrollBar());
  // The popup around the list has a frame and margins of its own, inside the work area too.
  int chrome = 0;
  if (const QWidget* popup = view->parentWidget()) {
    if (const auto* frame = qobject_cast<const QFrame*>(popup)) chrome += 2 * frame->frameWidth();
    if (const QLayout* layout = popup->layout()) {
      chrome += layout->contentsMargins().left() + layout->contentsMargins().right();
    }
  }
  const int room = combo.screen()->availableGeometry().width() - chrome;
  view->setMinimumWidth(std::min(needed, room));
}

void WindowMenu::Reset() { items = {{MF_STRING, SC_CLOSE, QStringLiteral("閉じる(&C)")}}; }

// ---- the window --------------------------------------------------------------------------------

DialogWindow::DialogWindow(CDialog& dialog, const res::DialogTemplate& tmpl, QWidget* owner)
    : QDialog(owner, FlagsFor(tmpl, owner)), m_dialog(dialog), m_template(tmpl) {
  LiveWindows().push_back(this);
  setWindowTitle(QString::fromUtf16(tmpl.title));
  setFont(TemplateFont(tmpl));
  m_units = DialogUnits::Of(font());
  m_clientSize = QSize(m_units.X(tmpl.cx), m_units.Y(tmpl.cy));
  if ((windowFlags() & Qt::FramelessWindowHint) != 0) {
    // The client area keeps its size; the caption and a frame line go around it.
    m_strip = new TitleStrip(*this, [this](const QPoint& at) { ShowWindowMenu(at); });
    const int stripHeight = TitleStrip::HeightFor(font());
    m_strip->setGeometry(kOwnFrame, kOwnFrame, m_clientSize.width(), stripHeight);
    m_clientOrigin = QPoint(kOwnFrame, kOwnFrame + stripHeight);
    setFixedSize(m_clientSize + QSize(2 * kOwnFrame, 2 * kOwnFrame + stripHeight));
  } else {
    setFixedSize(m_clientSize);
  }
  m_menu.Reset();
  if (HasWindowMenu()) {
    auto* shiftF10 = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), this);
    connect(shiftF10, &QShortcut::activated, this, [this] { OpenMenuFromKeyboard(); });
    auto* altSpace = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), this);
    connect(altSpace, &QShortcut::activated, this,
            [this] { ShowWindowMenu(mapToGlobal(QPoint(0, 0))); });
  }
}

DialogWindow::~DialogWindow() { std::erase(LiveWindows(), this); }

DialogWindow* DialogWindow::FromHandle(HWND hWnd) {
  for (DialogWindow* window : LiveWindows()) {
    if (window->Handle() == hWnd) return window;
  }
  return nullptr;
}

QWidget* DialogWindow::ControlFromHandle(HWND hWnd) {
  for (const DialogWindow* window : LiveWindows()) {
    for (const ControlRecord& control : window->m_controls) {
      if (static_cast<HWND>(control.widget) == hWnd) return control.widget;
    }
  }
  return nullptr;
}

WindowMenu* DialogWindow::MenuFromHandle(HMENU hMenu) {
  for (DialogWindow* window : LiveWindows()) {
    if (&window->m_menu == hMenu) return &window->m_menu;
  }
  return nullptr;
}

void DialogWindow::CreateControls() {
  // Made in template order, which is the focus chain's order: the tab order.
  QLabel* textBefore = nullptr;
  for (const res::ControlTemplate& control : m_template.controls) {
    QWidget* widget = CreateControl(control);
    const bool tabStop = (control.style & WS_TABSTOP) != 0;
    if (!tabStop && widget->focusPolicy() != Qt::NoFocus) widget->setFocusPolicy(Qt::ClickFocus);
    // A list has no text of its own: as on Windows, the static text before it names it. Its
    // buddy gives it that label as its Label relation, which screen readers speak.
    if (control.kind == ControlKind::ComboBox && textBefore != nullptr) {
      textBefore->setBuddy(widget);
    }
    textBefore = control.kind == ControlKind::Static && (control.style & kStaticTypeMask) != SS_ICON
                     ? qobject_cast<QLabel*>(widget)
                     : nullptr;
    m_controls.push_back({control.id, widget, tabStop});
  }
}

QWidget* DialogWindow::CreateControl(const res::ControlTemplate& control) {
  const QRect rect = QRect(m_units.X(control.x), m_units.Y(control.y), m_units.X(control.cx),
                           m_units.Y(control.cy))
                         .translated(m_clientOrigin);
  const QString text = QString::fromUtf16(control.text);
  const int id = control.id;
  switch (control.kind) {
    case ControlKind::Button:
      if ((control.style & kButtonTypeMask) == BS_AUTOCHECKBOX) {
        auto* box = new QCheckBox(text, this);
        box->setGeometry(rect);
        // clicked comes after the box toggled itself, and only from the user.
        connect(box, &QCheckBox::clicked, this, [this, id] { Notify(BN_CLICKED, id); });
        return box;
      } else {
        auto* button = new QPushButton(text, this);
        button->setDefault((control.style & kButtonTypeMask) == BS_DEFPUSHBUTTON);
        button->setGeometry(rect);
        connect(button, &QPushButton::clicked, this, [this, id] { Command(id); });
        return button;
      }
    case ControlKind::Static: {
      if ((control.style & kStaticTypeMask) == SS_ICON) {
        // An icon static takes the icon's own size.
        const QIcon icon = IconOf(LoadIcon(control.iconId));
        const QSize size = icon.isNull() ? QSize() : QSize(kProgramIconSize, kProgramIconSize);
        auto* label = new IconLabel(icon, size, this);
        label->setGeometry(QRect(rect.topLeft(), size));
        return label;
      }
      auto* label = new QLabel(this);
      label->setTextFormat(Qt::PlainText);
      label->setText(text);
      label->setWordWrap(true);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      label->setGeometry(rect);
      return label;
    }
    case ControlKind::ComboBox:
      return CreateComboBox(control);
  }
  return new QWidget(this);
}

QComboBox* DialogWindow::CreateComboBox(const res::ControlTemplate& control) {
  auto* combo = new QComboBox(this);
  if ((control.style & kComboTypeMask) == CBS_DROPDOWN) {
    // Typed text is never read: it adds no entry, completes to none and selects none.
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setCompleter(nullptr);
    QLineEdit* field = combo->lineEdit();
    field->setValidator(new FitsField(field, combo));
    // QComboBox selects the entry whose text equals the typed text when editing ends.
    QObject::disconnect(field, &QLineEdit::editingFinished, combo, nullptr);
    // An entry put in the field shows from its start, as a field that never scrolls shows it.
    connect(combo, &QComboBox::currentIndexChanged, field, [field] { field->home(false); });
  }
  connect(combo, &QComboBox::currentIndexChanged, combo,
          [combo] { ShowCurrentEntryToolTip(*combo); });
  // The template's height includes the dropped-down list; the field is as high as its font needs.
  combo->setGeometry(QRect(m_units.X(control.x), m_units.Y(control.y), m_units.X(control.cx),
                           combo->sizeHint().height())
                         .translated(m_clientOrigin));
  // activated comes from the user only (a pick from the list, arrow keys), never from the program.
  const int id = control.id;
  connect(combo, &QComboBox::activated, this, [this, id] { Notify(CBN_SELCHANGE, id); });
  return combo;
}

QWidget* DialogWindow::Control(int id) const {
  for (const ControlRecord& control : m_controls) {
    if (control.id == id) return control.widget;
  }
  return nullptr;
}

QRect DialogWindow::ClientRect() const { return QRect(QPoint(0, 0), m_clientSize); }

bool DialogWindow::HasWindowMenu() const { return (m_template.style & WS_SYSMENU) != 0; }

HICON DialogWindow::SetIcon(HICON icon, bool big) {
  const HICON shownBefore = m_bigIcon != nullptr ? m_bigIcon : m_smallIcon;
  const HICON previous = std::exchange(big ? m_bigIcon : m_smallIcon, icon);
  // Qt gives the window system every size of one icon, of which the title bar takes a small one
  // and the task bar a big one; the dialog sets the same icon as both.
  const HICON shown = m_bigIcon != nullptr ? m_bigIcon : m_smallIcon;
  if (shown != shownBefore) setWindowIcon(IconOf(shown));
  return previous;
}

void DialogWindow::FocusFirstTabStop() {
  for (const ControlRecord& control : m_controls) {
    if (control.tabStop && control.widget->isEnabled()) {
      control.widget->setFocus(Qt::TabFocusReason);
      return;
    }
  }
}

int DialogWindow::RunModal() {
  m_running = true;
  // Every dialog of the templates has a fixed frame, as on Windows.
  AskForFixedFrame(*this);
  exec();
  m_running = false;
  if (m_pending) std::rethrow_exception(std::exchange(m_pending, nullptr));
  return m_result.value_or(IDCANCEL);
}

template <typename Handler>
void DialogWindow::Guarded(Handler&& handler) {
  try {
    handler();
  } catch (...) {
    if (!m_pending) m_pending = std::current_exception();
    End(-1);
  }
}

void DialogWindow::End(int result) {
  m_result = result;
  if (m_running) done(result);
}

// ---- input to events ---------------------------------------------------------------------------

void DialogWindow::Notify(UINT code, int id) {
  Guarded([&] {
    EventArgs args;
    m_dialog.Dispatch(Event::Command, code, static_cast<UINT>(id), args);
  });
}

// A button's command, or Enter and Escape: the dialog's handler, else OK and Cancel.
void DialogWindow::Command(int id) {
  Guarded([&] {
    EventArgs args;
    if (m_dialog.Dispatch(Event::Command, BN_CLICKED, static_cast<UINT>(id), args)) return;
    if (id == IDOK) {
      m_dialog.OnOK();
    } else if (id == IDCANCEL) {
      m_dialog.OnCancel();
    }
  });
}

void DialogWindow::SysCommand(UINT id) {
  Guarded([&] {
    EventArgs args;
    args.nID = id;
    if (!m_dialog.Dispatch(Event::SysCommand, 0, 0, args)) DefaultSysCommand(id);
  });
}

void DialogWindow::DefaultSysCommand(UINT id) {
  // Close closes the dialog as Cancel does; the window system's other commands do nothing here.
  if ((id & kSysCommandMask) == SC_CLOSE) Command(IDCANCEL);
}

void DialogWindow::closeEvent(QCloseEvent* event) {
  event->ignore();  // the dialog ends through EndDialog only
  if (m_running && !m_result) SysCommand(SC_CLOSE);
}

void DialogWindow::reject() { Command(IDCANCEL); }  // Escape

void DialogWindow::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  if (m_strip == nullptr) return;
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::Dark));
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void DialogWindow::contextMenuEvent(QContextMenuEvent* event) {
  if (!HasWindowMenu()) {
    event->ignore();
    return;
  }
  if (event->reason() == QContextMenuEvent::Mouse) {
    // Only the background opens the window menu; static texts are background.
    const QWidget* child = childAt(event->pos());
    if (child != nullptr && qobject_cast<const QLabel*>(child) == nullptr) {
      event->ignore();
      return;
    }
    ShowWindowMenu(event->globalPos());
  } else {
    OpenMenuFromKeyboard();
  }
  event->accept();
}

void DialogWindow::OpenMenuFromKeyboard() {
  // In the adapter field the keys give the field's own edit menu.
  QWidget* focus = focusWidget();
  if (auto* combo = qobject_cast<QComboBox*>(focus); combo != nullptr && combo->isEditable()) {
    focus = combo->lineEdit();
  }
  if (auto* edit = qobject_cast<QLineEdit*>(focus); edit != nullptr && !m_inEditMenu) {
    const QScopedValueRollback guard(m_inEditMenu, true);
    const QPoint at = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
    QContextMenuEvent menuEvent(QContextMenuEvent::Keyboard, at, edit->mapToGlobal(at));
    QCoreApplication::sendEvent(edit, &menuEvent);
    return;
  }
  ShowWindowMenu(mapToGlobal(QPoint(0, 0)));
}

void DialogWindow::ShowWindowMenu(const QPoint& globalPos) {
  QMenu popup(this);
  for (const WindowMenu::Item& item : m_menu.items) {
    if ((item.flags & MF_SEPARATOR) != 0) {
      popup.addSeparator();
    } else {
      popup.addAction(item.text)->setData(item.id);
    }
  }
  const QAction* chosen = popup.exec(globalPos);
  if (chosen != nullptr) SysCommand(chosen->data().toUInt());
}

}  // namespace vanto::ui::qt
