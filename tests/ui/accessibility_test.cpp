// What a screen reader learns of the dialogs through Qt's accessibility interfaces: each
// control's role and name, the label that names each list (its Label relation; Qt gives a combo
// box its current text as its name), and the dialogs' titles.
#include <QAccessible>
#include <QLabel>
#include <QTest>

#include "DialogFixture.h"
#include "resources/DialogTemplates.h"

namespace vanto::test {
namespace {

QString Name(QAccessibleInterface* iface) { return iface->text(QAccessible::Name); }

// The interfaces of the labels that label iface.
std::vector<QAccessibleInterface*> Labels(QAccessibleInterface* iface) {
  std::vector<QAccessibleInterface*> labels;
  for (const auto& [other, relation] : iface->relations(QAccessible::Label)) {
    labels.push_back(other);
  }
  return labels;
}

// Walks the dialog's accessible children in template order: a static text is StaticText (an
// icon Graphic), a push button PushButton and a check box CheckBox named by their texts, and a
// list a ComboBox labelled by exactly the static text before it.
void ExpectAccessible(QDialog& window, const res::DialogTemplate& tmpl) {
  QAccessibleInterface* dialog = QAccessible::queryAccessibleInterface(&window);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->role(), QAccessible::Dialog);
  EXPECT_EQ(Name(dialog), QString::fromUtf16(tmpl.title));
  ASSERT_EQ(dialog->childCount(), static_cast<int>(tmpl.controls.size()));
  QString textBefore;
  for (int i = 0; i < dialog->childCount(); ++i) {
    const res::ControlTemplate& c = tmpl.controls[static_cast<std::size_t>(i)];
    const QString text = QString::fromUtf16(c.text);
    QAccessibleInterface* control = dialog->child(i);
    ASSERT_NE(control, nullptr);
    SCOPED_TRACE(testing::Message() << "control " << i << " " << text.toStdString());
    EXPECT_EQ(control->parent(), dialog);
    switch (c.kind) {
      case res::ControlKind::Static:
        if (c.iconId != 0) {
          EXPECT_EQ(control->role(), QAccessible::Graphic);
        } else {
          EXPECT_EQ(control->role(), QAccessible::StaticText);
          EXPECT_EQ(Name(control), text);
        }
        break;
      case res::ControlKind::Button:
        EXPECT_EQ(control->role(), (c.style & 0x0F) == res::style::BS_AUTOCHECKBOX
                                       ? QAccessible::CheckBox
                                       : QAccessible::PushButton);
        EXPECT_EQ(Name(control), text);
        break;
      case res::ControlKind::ComboBox: {
        EXPECT_EQ(control->role(), QAccessible::ComboBox);
        const auto labels = Labels(control);
        ASSERT_EQ(labels.size(), 1u);
        EXPECT_EQ(labels[0], dialog->child(i - 1));
        EXPECT_EQ(labels[0]->role(), QAccessible::StaticText);
        EXPECT_EQ(Name(labels[0]), textBefore);
        // The other way round: the label says what it labels.
        const auto labelled = labels[0]->relations(QAccessible::Labelled);
        ASSERT_EQ(labelled.size(), 1);
        EXPECT_EQ(labelled[0].first, control);
        break;
      }
    }
    textBefore = c.kind == res::ControlKind::Static ? text : QString();
  }
}

TEST_F(DialogFixture, ScreenReadersLearnEachControlsRoleNameAndLabel) {
  Run(0, 0, 0, [&](QDialog& window) {
    ExpectAccessible(window, res::ConfigDialogTemplate());
    // The labels are not mere neighbours: each list is its label's buddy.
    for (const int id : {IDC_FORMAT, IDC_ADAPTER}) {
      QWidget* list = static_cast<QWidget*>(ui::backend::GetDlgItem(m_dlg.m_hWnd, id));
      int buddies = 0;
      for (const QLabel* label : window.findChildren<QLabel*>()) buddies += label->buddy() == list;
      EXPECT_EQ(buddies, 1) << id;
    }
    WhenPopup([](QMenu& menu) { Key(menu, Qt::Key_A); });
    WhenModal(
        [&](QDialog& about) {
          ExpectAccessible(about, res::AboutDialogTemplate());
          Key(about, Qt::Key_Escape);
        },
        &window);
    Key(window, Qt::Key_F10, Qt::ShiftModifier);
    Key(window, Qt::Key_Escape);
  });
}

}  // namespace
}  // namespace vanto::test
