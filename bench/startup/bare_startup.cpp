// The unavoidable work of the settings program and nothing else, as the yardstick of its
// start-up: a Vulkan instance and the device names, the settings file loaded with libxml2, and
// a bare Qt dialog with the same controls and font.
#include <libxml/parser.h>
#include <vulkan/vulkan.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <vector>

int main(int, char** argv) {
  VkApplicationInfo app{};
  app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  app.apiVersion = VK_API_VERSION_1_0;
  VkInstanceCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  info.pApplicationInfo = &app;
  VkInstance instance = VK_NULL_HANDLE;
  std::vector<QString> names;
  // Without a working Vulkan loader or driver the list of names stays empty and the dialog still
  // opens.
  if (vkCreateInstance(&info, nullptr, &instance) == VK_SUCCESS) {
    uint32_t count = 0;
    // The first call only asks for the number of devices; the second takes count as the capacity
    // of the array and fills it.
    vkEnumeratePhysicalDevices(instance, &count, nullptr);
    std::vector<VkPhysicalDevice> devices(count);
    vkEnumeratePhysicalDevices(instance, &count, devices.data());
    for (VkPhysicalDevice d : devices) {
      VkPhysicalDeviceProperties p{};
      vkGetPhysicalDeviceProperties(d, &p);
      names.push_back(QString::fromUtf8(p.deviceName));
    }
  }
  // Nothing reads the tree: only the cost of loading counts. A missing file gives null, which
  // xmlFreeDoc accepts.
  xmlDocPtr doc = xmlReadFile("VantoConfig.xml", nullptr, XML_PARSE_NONET);

  // QApplication keeps references to both, so they must live as long as it does. Only the program
  // name is passed on, so Qt sees none of the command line.
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QApplication application(qtArgc, qtArgv);
  QDialog dialog;
  dialog.setWindowTitle("TALVERIN Config");
  QFont font(QStringLiteral("ＭＳ Ｐゴシック"), 9);
  // The families are tried in order, so a system without the first font falls back to the next.
  font.setFamilies({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic"),
                    QStringLiteral("VL PGothic")});
  dialog.setFont(font);
  // The controls are declared after the dialog and so are destroyed before it; each leaves its
  // parent then, and the dialog does not delete it a second time.
  QPushButton ok(QStringLiteral("OK"), &dialog);
  QPushButton cancel(QStringLiteral("キャンセル"), &dialog);
  QLabel formatLabel(QStringLiteral("使用する画面モード"), &dialog);
  QComboBox format(&dialog);
  format.addItems(
      {QStringLiteral("32Bit-X8R8G8B8フォーマット"), QStringLiteral("16Bit-R5G6B5フォーマット")});
  QLabel adapterLabel(QStringLiteral("利用するアダプタ"), &dialog);
  QComboBox adapter(&dialog);
  adapter.setEditable(true);
  for (const QString& n : names) adapter.addItem(n);
  QCheckBox yuv(QStringLiteral("動画テクスチャにYUVを利用"), &dialog);
  // Paired with widgets by index, so both arrays must keep the same order and length: rects[3],
  // {18, 88, 162, 22}, places the format list.
  const QRect rects[] = {{27, 185, 72, 29}, {108, 185, 72, 29}, {9, 68, 88, 13},
                         {18, 88, 162, 22}, {9, 10, 90, 20},    {18, 29, 162, 22},
                         {18, 127, 148, 16}};
  QWidget* widgets[] = {&ok, &cancel, &formatLabel, &format, &adapterLabel, &adapter, &yuv};
  for (int i = 0; i < 7; ++i) widgets[i]->setGeometry(rects[i]);
  dialog.setFixedSize(189, 223);
  const int result = dialog.exec();

  xmlFreeDoc(doc);
  if (instance != VK_NULL_HANDLE) vkDestroyInstance(instance, nullptr);
  return result;
}
