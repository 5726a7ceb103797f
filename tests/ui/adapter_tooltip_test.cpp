// The real device behind each adapter entry, where the game is shown another name for it: a
// tooltip on the entry in the drop-down and on the field while that entry is selected.
#include <QAbstractItemView>
#include <QLineEdit>

#include "DialogFixture.h"

namespace vanto::test {
namespace {

using gpu::DeviceKind;

QString EntryTip(QComboBox& combo, int row) {
  return combo.itemData(row, Qt::ToolTipRole).toString();
}

TEST_F(DialogFixture, ToolTipNamesTheRealDeviceWhereTheNameDiffers) {
  SetAdapterNames({"AMD Radeon RX 6700 XT", "AMD Radeon RX 7600", "AMD Radeon RX 6700 XT",
                   "AMD Radeon RX 6700 XT", "Custom Name", "AMD Radeon RX 6700 XT"});
  SetAdapterDevices({{"llvmpipe (LLVM 15.0.6, 256 bits)", DeviceKind::Cpu, ""},
                     {"AMD Radeon RX 7600", DeviceKind::Discrete, ""},
                     {"Intel(R) UHD Graphics 630", DeviceKind::Integrated, ""},
                     {"Virtio GPU", DeviceKind::Virtual, ""},
                     {"NVIDIA GeForce RTX 3060", DeviceKind::Discrete, ""},
                     {"Other device", DeviceKind::Other, ""}});
  const QString expected[] = {
      QStringLiteral("実際のデバイス: llvmpipe (LLVM 15.0.6, 256 bits)（CPU（ソフトウェア描画））"),
      QString(),  // the device's own name: nothing to add
      QStringLiteral("実際のデバイス: Intel(R) UHD Graphics 630（内蔵 GPU）"),
      QStringLiteral("実際のデバイス: Virtio GPU（仮想 GPU）"),
      QStringLiteral("実際のデバイス: NVIDIA GeForce RTX 3060（ディスクリート GPU）"),
      QStringLiteral("実際のデバイス: Other device（その他）"),
  };
  Run(0, 0, 1, [&](QDialog& window) {
    QComboBox& combo = *Adapter();
    ASSERT_EQ(combo.count(), 6);
    for (int row = 0; row < 6; ++row) EXPECT_EQ(EntryTip(combo, row), expected[row]) << row;
    // The drop-down's entries carry them as their own tooltips.
    EXPECT_EQ(combo.view()->model()->index(2, 0).data(Qt::ToolTipRole).toString(), expected[2]);
    // The field follows its selection, by the program or by the user.
    EXPECT_EQ(combo.toolTip(), expected[0]);
    ASSERT_NE(combo.lineEdit(), nullptr);
    EXPECT_EQ(combo.lineEdit()->toolTip(), expected[0]);
    combo.setFocus(Qt::TabFocusReason);
    Key(window, Qt::Key_Down);
    EXPECT_EQ(m_dlg.m_nAdapterIndex, 1);
    EXPECT_EQ(combo.toolTip(), QString());
    EXPECT_EQ(combo.lineEdit()->toolTip(), QString());
    Key(window, Qt::Key_Down);
    EXPECT_EQ(combo.lineEdit()->toolTip(), expected[2]);
    Click(*Cancel());
  });
}

TEST_F(DialogFixture, ToolTipAddsWhatTheListCouldNotFollow) {
  SetAdapterNames({"AMD Radeon RX 6700 XT", "AMD Radeon RX 7600"});
  SetAdapterDevices({{"llvmpipe (LLVM 15.0.6, 256 bits)", DeviceKind::Cpu, "Note one\nNote two"},
                     {"AMD Radeon RX 7600", DeviceKind::Discrete, "Note one"}});
  Run(0, 0, 1, [&](QDialog&) {
    QComboBox& combo = *Adapter();
    EXPECT_EQ(EntryTip(combo, 0),
              QStringLiteral(
                  "実際のデバイス: llvmpipe (LLVM 15.0.6, 256 bits)（CPU（ソフトウェア描画））\n"
                  "Note one\nNote two"));
    EXPECT_EQ(EntryTip(combo, 1), QStringLiteral("Note one"));  // the same name: the note alone
    Click(*Cancel());
  });
}

TEST_F(DialogFixture, NoDeviceNamedMeansNoToolTip) {
  SetAdapterNames({"Adapter A", "Adapter B"});  // as Direct3D gives them
  Run(0, 1, 1, [&](QDialog&) {
    QComboBox& combo = *Adapter();
    EXPECT_EQ(EntryTip(combo, 0), QString());
    EXPECT_EQ(EntryTip(combo, 1), QString());
    EXPECT_EQ(combo.toolTip(), QString());
    Click(*Cancel());
  });
}

}  // namespace
}  // namespace vanto::test
