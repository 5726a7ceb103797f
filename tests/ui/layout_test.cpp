// Where the dialogs put their controls, in which font, in which frame; the installed icon; and
// the message box.
#include <QAbstractItemView>
#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTest>

#include "DialogFixture.h"
#include "dialog/AboutDlg.h"
#include "resources/DialogTemplates.h"

namespace vanto::test {
namespace {

// Converts the dialog templates' units to pixels and compares the result with the live widgets,
// then checks fonts, window flags, centring, the icon image and message boxes. The fixture tests
// work inside the callback given to Run and end it by sending Escape to the settings window. Those
// that reach the About box register a menu handler and a modal handler first, then send Shift+F10:
// the menu handler presses A, and the modal handler inspects the box and presses Escape. Expected
// sizes are computed from the window's own font, so no pixel size of a template control is written
// down except the icon's.
int Round(int value, int base, int divisor) { return (value * base + divisor / 2) / divisor; }

// Dialog units to pixels as the window system does it, from the base units of the font in use.
struct Units {
  // Average letter width and full font height in pixels; a horizontal unit is a quarter of the
  // first, a vertical unit an eighth of the second.
  int baseX, baseY;
  explicit Units(const QFont& font) {
    const QFontMetrics metrics(font);
    // Averages the 52 letters with rounding, in integer steps: an advance of 340 gives 340 / 26 =
    // 13, then (13 + 1) / 2 = 7, where plain division by 52 would give 6.
    baseX = (metrics.horizontalAdvance(
                 QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) /
                 26 +
             1) /
            2;
    baseY = metrics.height();
  }
  // Position and size are rounded separately, so a right edge can differ from rounding x + cx at
  // once: with baseX 5, x = 1 and cx = 1 give 1 + 1 = 2 pixels, while 2 units give 3.
  QRect Rect(int x, int y, int cx, int cy) const {
    return {Round(x, baseX, 4), Round(y, baseY, 8), Round(cx, baseX, 4), Round(cy, baseY, 8)};
  }
};

// Yields a null image when Qt cannot decode the ICO data, which the caller uses to skip its test.
// The fixed ARGB32 format lets the result be compared with another image pixel by pixel.
QImage IconFromTheIcoFile() {
  const auto ico = res::MainIconIco();
  return QImage::fromData(ico.data(), static_cast<int>(ico.size()), "ICO")
      .convertToFormat(QImage::Format_ARGB32);
}

// A failed ASSERT here leaves just this helper, so the calling handler still goes on to send the
// keys that close the dialogs.
void ExpectTemplateLayout(const QDialog& window, const res::DialogTemplate& tmpl) {
  const Units units(window.font());
  ASSERT_GT(units.baseX, 0);
  ASSERT_GT(units.baseY, 0);
  EXPECT_EQ(window.size(), units.Rect(0, 0, tmpl.cx, tmpl.cy).size());
  EXPECT_EQ(window.minimumSize(), window.maximumSize()) << "fixed in size";

  // Direct children only, since a combo box has child widgets of its own that no template entry
  // describes. Widgets and entries are then paired by index, so the dialog must keep its children
  // in template order.
  const auto controls = window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  // Must stop on a mismatch: the loop indexes the widget list by the template's count.
  ASSERT_EQ(controls.size(), static_cast<qsizetype>(tmpl.controls.size()));
  for (std::size_t i = 0; i < tmpl.controls.size(); ++i) {
    const res::ControlTemplate& c = tmpl.controls[i];
    const QWidget* widget = controls[static_cast<qsizetype>(i)];
    const QRect expected = units.Rect(c.x, c.y, c.cx, c.cy);
    SCOPED_TRACE(testing::Message()
                 << "control " << i << " (" << widget->metaObject()->className() << ")");
    if (c.kind == res::ControlKind::ComboBox) {
      // The template's height includes the dropped-down list.
      EXPECT_EQ(widget->pos(), expected.topLeft());
      EXPECT_EQ(widget->width(), expected.width());
      EXPECT_EQ(widget->height(), widget->sizeHint().height());
      EXPECT_LT(widget->height(), expected.height());
    } else if (c.iconId != 0) {
      EXPECT_EQ(widget->pos(), expected.topLeft());
      EXPECT_EQ(widget->size(), QSize(32, 32)) << "an icon takes its own size";
    } else {
      EXPECT_EQ(widget->geometry(), expected);
      const QString text = QString::fromUtf16(c.text);
      // A control that is neither a label nor a button gets null from both casts and is checked
      // for geometry alone.
      if (auto* label = qobject_cast<const QLabel*>(widget)) {
        EXPECT_EQ(label->text(), text);
      }
      if (auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        EXPECT_EQ(button->text(), text);
      }
    }
  }
}

TEST_F(DialogFixture, SettingsDialogAndAboutBoxFollowTheirTemplates) {
  Run(0, 0, 0, [&](QDialog& window) {
    ExpectTemplateLayout(window, res::ConfigDialogTemplate());
    WhenPopup([](QMenu& menu) { Key(menu, Qt::Key_A); });
    WhenModal(
        [&](QDialog& about) {
          ExpectTemplateLayout(about, res::AboutDialogTemplate());
          Key(about, Qt::Key_Escape);
        },
        &window);
    Key(window, Qt::Key_F10, Qt::ShiftModifier);
    Key(window, Qt::Key_Escape);
  });
}

// A static text shows in full: one line of it, in its own font, fits the control's rectangle.
// (The About line "VantoConfig Version 1.0.0.1" did not: it wrapped, and its 8 units of height
// cut the second line off.)
void ExpectTextFits(const QLabel& label) {
  // Measured as a single unwrapped line, so a label that would need to wrap fails on width even if
  // its wrapped lines were tall enough.
  const QFontMetrics metrics(label.font());
  const QRect room = label.contentsRect();
  SCOPED_TRACE(label.text().toStdString());
  EXPECT_LE(metrics.horizontalAdvance(label.text()), room.width());
  EXPECT_LE(metrics.height(), room.height());
}

TEST_F(DialogFixture, StaticTextsAndTheAboutBoxLineFitTheirControls) {
  Run(0, 0, 0, [&](QDialog& window) {
    int labels = 0;
    for (const QLabel* label : window.findChildren<QLabel*>()) {
      ++labels;
      ExpectTextFits(*label);
    }
    // The exact count keeps the loop from passing by finding no labels at all.
    EXPECT_EQ(labels, 2);
    WhenPopup([](QMenu& menu) { Key(menu, Qt::Key_A); });
    WhenModal(
        [&](QDialog& about) {
          int texts = 0;
          for (const QLabel* label : about.findChildren<QLabel*>()) {
            if (label->text().isEmpty()) continue;  // the icon
            ++texts;
            ExpectTextFits(*label);
          }
          EXPECT_EQ(texts, 1);
          Key(about, Qt::Key_Escape);
        },
        &window);
    Key(window, Qt::Key_F10, Qt::ShiftModifier);
    Key(window, Qt::Key_Escape);
  });
}

// The adapter list drops down as wide as its longest description needs, never wider than the
// work area; the field keeps the template's width. Parameter: a description wider than the
// screen as well.
class AdapterDropDown : public DialogFixture, public testing::WithParamInterface<bool> {};

TEST_P(AdapterDropDown, IsAsWideAsItsLongestDescriptionUpToTheWorkArea) {
  const bool overlong = GetParam();
  // 600 wide letters stand for the text that exceeds the work area; the other text is longer than
  // the field yet still has to fit the screen.
  const std::string longest =
      overlong ? std::string(600, 'W')
               : "Vanto Test Adapter with a description far longer than the adapter field";
  SetAdapterNames({"Adapter A", longest, "Adapter C"});
  Run(0, 0, 0, [&](QDialog& window) {
    QComboBox* combo = Adapter();
    ASSERT_NE(combo, nullptr);
    // Only the width of this rectangle matters: with baseX 7, 108 units become (108 * 7 + 2) / 4 =
    // 189 pixels.
    const int fieldWidth = Units(window.font()).Rect(12, 18, 108, 48).width();
    EXPECT_EQ(combo->width(), fieldWidth);
    const int room = window.screen()->availableGeometry().width();
    combo->showPopup();
    QAbstractItemView* view = combo->view();
    // The view sits inside a separate top-level popup, and it is that window's width, not the
    // view's, that is held against the work area.
    QWidget* popup = view->window();
    // The row rectangles read below depend on the list having been laid out, so the popup must be
    // on screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
    const QFontMetrics metrics(view->font());
    const int widest = metrics.horizontalAdvance(QString::fromStdString(longest));
    // Precondition of the test: if the text fitted the field, the list would never need to be
    // wider and the checks below would prove nothing.
    ASSERT_GT(widest, fieldWidth);
    if (overlong) {
      EXPECT_EQ(popup->width(), room);
    } else {
      // Strictly narrower, so a list that simply filled the work area each time would fail here.
      EXPECT_LT(popup->width(), room);
      // Every entry's whole text fits its row of the list.
      for (int row = 0; row < combo->count(); ++row) {
        const QString text = combo->itemText(row);
        EXPECT_LE(metrics.horizontalAdvance(text),
                  view->visualRect(view->model()->index(row, 0)).width())
            << text.toStdString();
      }
    }
    combo->hidePopup();
    // Opening and closing the list must leave the field itself unwidened.
    EXPECT_EQ(combo->width(), fieldWidth);
    Key(window, Qt::Key_Escape);
  });
}

INSTANTIATE_TEST_SUITE_P(LongAndWiderThanTheScreen, AdapterDropDown, testing::Bool());

// Checks the request and its outcome separately: the family list is what the dialog asked for, in
// order of preference, and would compare equal even on a machine with none of those faces.
TEST_F(DialogFixture, FontIsTheTemplatesOrAJapaneseGothicOfItsDesign) {
  Run(0, 0, 0, [&](QDialog& window) {
    const QStringList faces = {"ＭＳ Ｐゴシック", "MS UI Gothic", "Meiryo UI",       "Yu Gothic UI",
                               "IPAPGothic",      "VL PGothic",   "Noto Sans CJK JP"};
    EXPECT_EQ(window.font().families(), faces);
    EXPECT_EQ(window.font().pointSize(), 9);
    EXPECT_EQ(window.font().weight(), QFont::Normal);
    EXPECT_FALSE(window.font().italic());
    // What fontconfig gave: one of those faces (it may name it in Japanese).
    const QString used = QFontInfo(window.font()).family();
    const QStringList accepted = faces + QStringList{"IPA Pゴシック", "VL Pゴシック"};
    EXPECT_TRUE(accepted.contains(used)) << used.toStdString();
    Key(window, Qt::Key_Escape);
  });
}

TEST_F(DialogFixture, FramesAreFixedWithOnlyACloseBoxAndCentred) {
  Run(0, 0, 0, [&](QDialog& window) {
    // A mask of three flags; the bitwise AND further down is zero only if none of them is set.
    const Qt::WindowFlags noBoxes = Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                                    Qt::WindowContextHelpButtonHint;
    // Its own task-bar entry: a top-level window of its own, owned by nothing.
    EXPECT_EQ(window.windowType(), Qt::Window);
    EXPECT_EQ(window.parentWidget(), nullptr);
    EXPECT_TRUE(window.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(window.windowFlags() & noBoxes);
    EXPECT_EQ(window.windowTitle(), "TALVERIN Config");
    const QPoint workAreaCentre = window.screen()->availableGeometry().center();
    // Centres are whole pixels, so odd and even sizes cannot always coincide; the sum of the
    // horizontal and vertical offsets may reach 2.
    EXPECT_LE((window.frameGeometry().center() - workAreaCentre).manhattanLength(), 2);

    WhenPopup([](QMenu& menu) { Key(menu, Qt::Key_A); });
    WhenModal(
        [&](QDialog& about) {
          EXPECT_EQ(about.windowType(), Qt::Dialog);
          EXPECT_EQ(about.windowModality(), Qt::ApplicationModal);
          EXPECT_TRUE(about.windowFlags() & Qt::WindowCloseButtonHint);
          EXPECT_FALSE(about.windowFlags() & noBoxes);
          EXPECT_EQ(about.minimumSize(), about.maximumSize());
          // Taken from the frame, title bar included, on both windows, so the About box is centred
          // on its owner and not on the screen.
          const QPoint ownerCentre = window.frameGeometry().center();
          EXPECT_LE((about.frameGeometry().center() - ownerCentre).manhattanLength(), 2);
          Key(about, Qt::Key_Escape);
        },
        &window);
    Key(window, Qt::Key_F10, Qt::ShiftModifier);
    Key(window, Qt::Key_Escape);
  });
}

TEST(InstalledIcon, IsIcon130AsPng) {
  const QImage expected = IconFromTheIcoFile();
  // Without the reader there is nothing to compare with, so the test is skipped before the PNG is
  // looked at.
  if (expected.isNull()) GTEST_SKIP() << "Qt's ICO reader (imageformats/libqico) is not installed";
  const QImage png(QStringLiteral(VANTO_ICON_PNG));
  ASSERT_FALSE(png.isNull()) << VANTO_ICON_PNG;
  EXPECT_EQ(png.convertToFormat(QImage::Format_ARGB32), expected);
}

// ---- messages ----------------------------------------------------------------------------------

TEST_F(DialogFixture, MessageIsOwnedByTheDialogAndShowsItsTextAsIs) {
  // The line break, the tags and the bare ampersand would each come out altered if the text were
  // treated as markup.
  const std::u16string text =
      u"設定ファイル VantoConfig.xml を読み書きできません。\n<b>理由</b> & more";
  Run(0, 0, 0, [&](QDialog& window) {
    // Registered before ShowMessage, because the box is answered by this handler while that call
    // is still in progress.
    WhenModal(
        [&](QDialog& shown) {
          auto* box = qobject_cast<QMessageBox*>(&shown);
          ASSERT_NE(box, nullptr);
          EXPECT_EQ(box->parentWidget(), &window);
          EXPECT_EQ(box->windowTitle(), "TALVERIN Config");
          EXPECT_EQ(box->icon(), QMessageBox::Critical);
          EXPECT_EQ(box->text(), QString::fromStdU16String(text));
          EXPECT_EQ(box->textFormat(), Qt::PlainText) << "a reason is never markup";
          Key(*box, Qt::Key_Return);
        },
        &window);
    ui::ShowMessage(&m_dlg, text, u"TALVERIN Config", ui::MessageIcon::Error);
    // Once the box is gone, the settings window must again be the active modal one.
    EXPECT_EQ(QApplication::activeModalWidget(), &window);
    Key(window, Qt::Key_Escape);
  });
}

TEST(Message, WithoutAnOwnerStandsAloneAndWaitsForTheUser) {
  // Set inside the handler and checked at the end; if no box appeared, the expectations in the
  // handler would never run and the test would pass unnoticed.
  bool shown = false;
  WhenMessageBox([&](QMessageBox& box) {
    shown = true;
    EXPECT_EQ(box.parentWidget(), nullptr);
    EXPECT_EQ(box.icon(), QMessageBox::Information);
    Key(box, Qt::Key_Return);
  });
  ui::ShowMessage(nullptr, u"読み込めなかった設定ファイルを VantoConfig.xml.bak として残しました。",
                  u"TALVERIN Config", ui::MessageIcon::Information);
  EXPECT_TRUE(shown);
}

}  // namespace
}  // namespace vanto::test
