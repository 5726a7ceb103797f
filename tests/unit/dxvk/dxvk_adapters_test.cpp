// The adapter list that DXVK gives the game, as a table: the rows measured against DXVK's own
// d3d9.dll under Wine, then the rules read in its source that those rows do not show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "TestDevices.h"
#include "platform/gpu/vulkan/DxvkAdapters.h"
#include "platform/gpu/vulkan/DxvkConfig.h"

namespace vanto::gpu::dxvk {
namespace {

// Compares the descriptions that ListAdapters returns with tables of expected rows, made from
// hand-built devices, a display count and options. ExpectRows takes each row through OptionsOf,
// which parses the dxvk.conf text, then DXVK_CONFIG from a fake environment, into one Config and
// turns that into Options. The syntax tests use the same parsing without any file. The
// DxvkConfigFiles fixture writes real files below a temporary folder and goes through
// LoadUserConfig, which has to find the right file first.
constexpr char kAmdStandIn[] = "AMD Radeon RX 6700 XT";
constexpr std::uint32_t kDriverRadv = 3;
constexpr std::uint32_t kDriverAnv = 6;
constexpr std::uint32_t kDriverLlvmpipe = 13;

using test::Make;

// The last argument becomes the last byte of the UUID, after 0xA0 and fourteen zero bytes. The
// UUID filter rows depend on these tags: kAmd ends in 03, kNvidia in 04.
const Device kLavapipe =
    Make("llvmpipe (LLVM 15.0.6, 256 bits)", DeviceType::Cpu, 0x10005, kDriverLlvmpipe, 0x01);
const Device kIntel =
    Make("Intel(R) UHD Graphics 630", DeviceType::IntegratedGpu, kVendorIntel, kDriverAnv, 0x02);
const Device kAmd =
    Make("AMD Radeon RX 7600", DeviceType::DiscreteGpu, kVendorAmd, kDriverRadv, 0x03);
const Device kNvidia = Make("NVIDIA GeForce RTX 3060", DeviceType::DiscreteGpu, kVendorNvidia,
                            kDriverNvidiaProprietary, 0x04);

// The device is taken by value, so the shared constants stay as they are. The plain function
// pointer accepts only lambdas that capture nothing.
Device With(Device d, void (*change)(Device&)) {
  change(d);
  return d;
}

using Variables = std::map<std::string, std::string>;

// The map is captured by copy, so the returned function stays valid after a temporary passed in is
// gone. A name that is not in the map gives nullopt, which is distinct from a variable set to an
// empty text.
Environment EnvironmentOf(const Variables& variables) {
  return [variables](const char* name) -> std::optional<std::string> {
    const auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
}

// Options from dxvk.conf text and the environment, as the game's process would read them.
Options OptionsOf(const std::string& confText, const Variables& variables,
                  const std::string& gameExe = "") {
  Config config;
  // With gameExe left empty, a section that names an executable is not active.
  const auto active = [&gameExe](std::string_view section) { return section == gameExe; };
  config.ParseText(confText, '\n', active);
  const Environment env = EnvironmentOf(variables);
  // Goes into the same Config after the file's text, so a key set here wins over the same key
  // there.
  if (auto lines = env("DXVK_CONFIG")) config.ParseText(*lines, ';', active);
  return OptionsFrom(config, env);
}

// One table line. The expected texts are the whole list in order, so an extra, missing or
// misplaced adapter fails the row, and an empty list means that no adapter is given.
struct Row {
  const char* what;
  std::vector<Device> devices;
  std::uint32_t displays;
  std::string conf;
  Variables env;
  std::vector<std::string> expected;
};

std::vector<std::string> Names(const std::vector<Entry>& entries) {
  std::vector<std::string> names;
  for (const Entry& e : entries) names.push_back(e.description);
  return names;
}

void ExpectRows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    // Each row gets freshly parsed options, so no setting carries over from the row before.
    const auto entries = ListAdapters(row.devices, row.displays, OptionsOf(row.conf, row.env));
    EXPECT_EQ(Names(entries), row.expected) << row.what;
  }
}

TEST(DxvkAdapterList, MeasuredUnderWine) {
  // Under default options Intel's GPU and lavapipe appear under this name, while AMD and NVIDIA
  // cards keep their own. A GPU hidden in this way keeps its place in the list; only the text
  // changes.
  const std::string six = kAmdStandIn;
  ExpectRows({
      {"lavapipe, 1 display", {kLavapipe}, 1, "", {}, {six}},
      {"1 GPU, 2 displays", {kLavapipe}, 2, "", {}, {six, six}},
      {"2 GPUs (two lavapipe), 1 display", {kLavapipe, kLavapipe}, 1, "", {}, {six}},
      {"Intel + AMD, 1 display", {kIntel, kAmd}, 1, "", {}, {"AMD Radeon RX 7600"}},
      {"Intel + AMD, 2 displays", {kIntel, kAmd}, 2, "", {}, {"AMD Radeon RX 7600", six}},
      {"Intel + AMD, hideIntelGpu = False",
       {kIntel, kAmd},
       2,
       "d3d9.hideIntelGpu = False\n",
       {},
       {"AMD Radeon RX 7600", "Intel(R) UHD Graphics 630"}},
      {"Intel + AMD, hideIntegratedGraphics, 2 displays",
       {kIntel, kAmd},
       2,
       "dxvk.hideIntegratedGraphics = True\n",
       {},
       {"AMD Radeon RX 7600", "AMD Radeon RX 7600"}},
      {"lavapipe + NVIDIA, 2 displays: the CPU device skipped",
       {kLavapipe, kNvidia},
       2,
       "",
       {},
       {"NVIDIA GeForce RTX 3060", "NVIDIA GeForce RTX 3060"}},
      {"lavapipe + NVIDIA, DXVK_FILTER_DEVICE_NAME=llvmpipe",
       {kLavapipe, kNvidia},
       2,
       "",
       {{"DXVK_FILTER_DEVICE_NAME", "llvmpipe"}},
       {six, six}},
      {"Intel alone", {kIntel}, 1, "", {}, {six}},
      {"NVIDIA + AMD, both discrete", {kNvidia, kAmd}, 1, "", {}, {"NVIDIA GeForce RTX 3060"}},
      {"customDeviceDesc",
       {kLavapipe},
       1,
       "d3d9.customDeviceDesc = \"Custom Name\"\n",
       {},
       {"Custom Name"}},
      {"a device filter naming nothing",
       {kLavapipe},
       1,
       "",
       {{"DXVK_FILTER_DEVICE_NAME", "Radeon"}},
       {}},
  });
}

TEST(DxvkAdapterList, CompatibilityAndFilters) {
  // The patch number sits below the minor one, so even 1.2.200 compares lower than 1.3.0.
  const Device oldGpu = With(kAmd, [](Device& d) { d.apiVersion = ApiVersion(1, 2) | 200; });
  const Device computeOnly = With(kNvidia, [](Device& d) { d.hasGraphicsQueue = false; });
  const std::string six = kAmdStandIn;
  // The UUID filter looks for its text inside the lowercase hex form. kAmd reads a0, 28 zeros, 03,
  // so "0003" finds it and misses kNvidia, which ends in 0004. "01" finds lavapipe, and the filter
  // keeps it although a GPU is present, where it would otherwise be skipped. In the row with two
  // name filters, Radeon alone leaves the AMD card; if both applied, nothing would be left.
  ExpectRows({
      // The CPU device is skipped because another exists, even one that DXVK then refuses.
      {"a Vulkan 1.2 GPU beside lavapipe: no adapter", {oldGpu, kLavapipe}, 1, "", {}, {}},
      {"a device without a graphics queue", {computeOnly, kAmd}, 1, "", {}, {"AMD Radeon RX 7600"}},
      {"UUID filter, lowercase hex without dashes",
       {kAmd, kNvidia},
       1,
       "",
       {{"DXVK_FILTER_DEVICE_UUID", "a0000000000000000000000000000004"}},
       {"NVIDIA GeForce RTX 3060"}},
      {"UUID filter, a part of the UUID",
       {kAmd, kNvidia},
       1,
       "",
       {{"DXVK_FILTER_DEVICE_UUID", "0003"}},
       {"AMD Radeon RX 7600"}},
      {"UUID filter in capitals matches nothing",
       {kAmd, kNvidia},
       1,
       "",
       {{"DXVK_FILTER_DEVICE_UUID", "A0000000000000000000000000000004"}},
       {}},
      {"UUID filter keeps a CPU device",
       {kNvidia, kLavapipe},
       1,
       "",
       {{"DXVK_FILTER_DEVICE_UUID", "01"}},
       {six}},
      {"dxvk.deviceFilter", {kIntel, kAmd}, 1, "dxvk.deviceFilter = Intel\n", {}, {six}},
      {"DXVK_FILTER_DEVICE_NAME replaces dxvk.deviceFilter",
       {kIntel, kAmd},
       1,
       "dxvk.deviceFilter = Intel\n",
       {{"DXVK_FILTER_DEVICE_NAME", "Radeon"}},
       {"AMD Radeon RX 7600"}},
      {"the name filter is case-sensitive",
       {kAmd},
       1,
       "",
       {{"DXVK_FILTER_DEVICE_NAME", "radeon"}},
       {}},
  });
}

TEST(DxvkAdapterList, OrderDisplaysAndHiding) {
  const Device virt = Make("Virtio GPU", DeviceType::VirtualGpu, 0x1af4, 0, 0x05);
  const Device other = Make("Other device", DeviceType::Other, kVendorAmd, 0, 0x06);
  // These three copies differ from kNvidia only in the driver id, because vendor and driver
  // together decide which option hides the device: hideNvidiaGpu takes the proprietary driver,
  // hideNvkGpu NVIDIA devices on other ids, 0 included.
  const Device nvk = With(kNvidia, [](Device& d) { d.driverId = kDriverMesaNvk; });
  const Device nvidiaOnLlvmpipe = With(kNvidia, [](Device& d) { d.driverId = kDriverLlvmpipe; });
  const Device nvidiaNoDriverId = With(kNvidia, [](Device& d) { d.driverId = 0; });
  const std::string six = kAmdStandIn;
  // Lists each adapter once whatever the display count. Without it, a row with one display would
  // show the first adapter only and say nothing about the order behind it.
  const std::string byAdapter = "d3d9.enumerateByDisplays = False\n";
  ExpectRows({
      {"stable order: discrete, integrated, virtual, other",
       {other, virt, kIntel, kAmd, kNvidia},
       1,
       byAdapter + "d3d9.hideIntelGpu = False\nd3d9.customVendorId = 1234\n",
       {},
       {"AMD Radeon RX 7600", "NVIDIA GeForce RTX 3060", "Intel(R) UHD Graphics 630", "Virtio GPU",
        "Other device"}},
      {"enumerateByDisplays = False: one entry per adapter, displays ignored",
       {kIntel, kAmd},
       3,
       byAdapter,
       {},
       {"AMD Radeon RX 7600", six}},
      {"more displays than adapters: the first again",
       {kIntel, kAmd},
       3,
       "",
       {},
       {"AMD Radeon RX 7600", six, "AMD Radeon RX 7600"}},
      {"no display counted still gives one", {kAmd}, 0, "", {}, {"AMD Radeon RX 7600"}},
      {"hideIntegratedGraphics drops virtual too",
       {virt, kIntel, kAmd},
       1,
       byAdapter + "dxvk.hideIntegratedGraphics = True\n",
       {},
       {"AMD Radeon RX 7600"}},
      // DXVK drops the others only when there are discrete and integrated GPUs both.
      {"hideIntegratedGraphics without an integrated GPU",
       {virt, kAmd},
       1,
       byAdapter + "dxvk.hideIntegratedGraphics = True\n",
       {},
       {"AMD Radeon RX 7600", six}},
      {"hideIntegratedGraphics without a discrete GPU",
       {kIntel},
       1,
       "dxvk.hideIntegratedGraphics = True\n",
       {},
       {six}},
      {"customVendorId turns hiding off",
       {kLavapipe},
       1,
       "d3d9.customVendorId = 1002\n",
       {},
       {"llvmpipe (LLVM 15.0.6, 256 bits)"}},
      {"customVendorId that is not 4 hex digits is none",
       {kLavapipe},
       1,
       "d3d9.customVendorId = 0x1002\n",
       {},
       {six}},
      {"hideAmdGpu: the NVIDIA stand-in",
       {kAmd},
       1,
       "d3d9.hideAmdGpu = True\n",
       {},
       {"NVIDIA GeForce RTX 3060"}},
      {"hideAmdGpu and hideNvidiaGpu: the generic stand-in",
       {kLavapipe},
       1,
       "d3d9.hideAmdGpu = True\nd3d9.hideNvidiaGpu = True\n",
       {},
       {"Generic Graphics Card"}},
      {"hideNvidiaGpu hides the proprietary driver",
       {kNvidia},
       1,
       "d3d9.hideNvidiaGpu = True\n",
       {},
       {six}},
      {"hideNvidiaGpu leaves NVK",
       {nvk},
       1,
       "d3d9.hideNvidiaGpu = True\n",
       {},
       {"NVIDIA GeForce RTX 3060"}},
      {"hideNvkGpu hides NVK", {nvk}, 1, "d3d9.hideNvkGpu = True\n", {}, {six}},
      // Measured: an NVIDIA device on another driver id (lavapipe's, 13) under hideNvkGpu.
      {"hideNvkGpu hides an NVIDIA device on any driver but NVIDIA's",
       {nvidiaOnLlvmpipe},
       1,
       "d3d9.hideNvkGpu = True\n",
       {},
       {six}},
      {"hideNvidiaGpu leaves an NVIDIA device on another driver",
       {nvidiaOnLlvmpipe},
       1,
       "d3d9.hideNvidiaGpu = True\n",
       {},
       {"NVIDIA GeForce RTX 3060"}},
      {"an NVIDIA device whose driver gives no id follows hideNvkGpu",
       {nvidiaNoDriverId},
       1,
       "d3d9.hideNvkGpu = True\n",
       {},
       {six}},
      {"customDeviceDesc wins over a stand-in, on every display",
       {kIntel},
       2,
       "d3d9.customDeviceDesc = Mine\n",
       {},
       {"Mine", "Mine"}},
  });
}

TEST(DxvkConfigSyntax, ValuesAsDxvkParsesThem) {
  struct Case {
    const char* what;
    std::string conf;
    // nullopt means that the key was not set at all, unlike the empty text of a key set to
    // nothing.
    std::optional<std::string> expected;
  };
  // Quotes are dropped and only decide whether a blank ends the value: "A B"C gives A BC, and the
  // blank before the # ends it. The byte order mark is a literal of its own because \xBF followed
  // directly by d3d9 would be read as one long hex escape.
  const Case cases[] = {
      {"quoted value keeps blanks", "d3d9.customDeviceDesc = \"Custom Name\"", "Custom Name"},
      {"a blank ends an unquoted value", "d3d9.customDeviceDesc = Custom Name", "Custom"},
      {"quotes inside a value", "  d3d9.customDeviceDesc=\"A B\"C  # note", "A BC"},
      {"an unclosed quote runs to the end", "d3d9.customDeviceDesc = \"A B", "A B"},
      {"a comment line", "# d3d9.customDeviceDesc = X", std::nullopt},
      {"no '=' is no option", "d3d9.customDeviceDesc X", std::nullopt},
      {"a key with other characters is no option", "d3d9.custom-DeviceDesc = X", std::nullopt},
      {"an empty value", "d3d9.customDeviceDesc =", ""},
      {"the later line wins", "d3d9.customDeviceDesc = A\nd3d9.customDeviceDesc = B", "B"},
      {"CRLF lines", "d3d9.customDeviceDesc = A\r\nx = y\r\n", "A"},
      {"tabs are blanks", "\td3d9.customDeviceDesc\t=\tA\tB", "A"},
      {"a byte order mark spoils the first line",
       "\xEF\xBB\xBF"
       "d3d9.customDeviceDesc = A",
       std::nullopt},
      {"a section of another executable", "[Other.exe]\nd3d9.customDeviceDesc = A", std::nullopt},
      {"the game's section", "[Other.exe]\nx = 1\n[Game.exe]\nd3d9.customDeviceDesc = A", "A"},
  };
  for (const Case& c : cases) {
    Config config;
    // Lines above the first section heading count for any executable; after a heading, the answer
    // given here decides until the next one.
    config.ParseText(c.conf, '\n', [](std::string_view s) { return s == "Game.exe"; });
    EXPECT_EQ(config.Get("d3d9.customDeviceDesc"), c.expected) << c.what;
  }

  struct Flag {
    const char* text;
    // Case is ignored. Text that is no known value, such as "yes" or "0", leaves the default,
    // which is true, so "0" does not turn hiding off. Auto is known and gives false.
    bool hideIntel;
  };
  for (const Flag& f : {Flag{"TRUE", true}, Flag{"false", false}, Flag{"FaLsE", false},
                        Flag{"Auto", false}, Flag{"yes", true}, Flag{"0", true}}) {
    EXPECT_EQ(OptionsOf(std::string("d3d9.hideIntelGpu = ") + f.text, {}).hideIntelGpu, f.hideIntel)
        << f.text;
  }
  EXPECT_FALSE(OptionsOf("d3d9.enumerateByDisplays = false", {}).enumerateByDisplays);
  // "no" is not false either, so this option also keeps its default.
  EXPECT_TRUE(OptionsOf("d3d9.enumerateByDisplays = no", {}).enumerateByDisplays);
  // Exactly four hex digits in either case are taken; three digits or a "g" give -1, which stands
  // for none.
  EXPECT_EQ(OptionsOf("d3d9.customVendorId = 10dE", {}).customVendorId, 0x10de);
  EXPECT_EQ(OptionsOf("d3d9.customVendorId = 10d", {}).customVendorId, -1);
  EXPECT_EQ(OptionsOf("d3d9.customVendorId = 10dg", {}).customVendorId, -1);
}

TEST(DxvkConfigSyntax, DescriptionsCutOnACharacter) {
  std::string longName;
  for (int i = 0; i < 300; ++i) longName += "\xC3\xA9";  // é, two bytes each
  const auto entries =
      ListAdapters({kAmd}, 1, OptionsOf("d3d9.customDeviceDesc = " + longName, {}));
  ASSERT_EQ(entries.size(), 1u);
  // The 511-byte limit falls between the two bytes of the 256th character, so the cut goes back to
  // 255 whole ones, 510 bytes.
  EXPECT_EQ(entries[0].description, longName.substr(0, 510));
  EXPECT_EQ(CutOnCharacter(std::string(600, 'x'), 511), std::string(511, 'x'));
  // The last character takes bytes 3 to 5: a limit of 4 drops it whole, a limit of 5 just holds
  // it.
  EXPECT_EQ(CutOnCharacter("ab\xE3\x81\x82", 4), "ab");
  EXPECT_EQ(CutOnCharacter("ab\xE3\x81\x82", 5), "ab\xE3\x81\x82");
}

// The files and variables the game's process reads, on a real folder.
class DxvkConfigFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name is part of the path, so two tests of this fixture do not share a folder.
    m_root = std::filesystem::temp_directory_path() /
             ("vanto-dxvk-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
              "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Files left by a run that ended before TearDown would otherwise be found by the lookups.
    std::filesystem::remove_all(m_root);
    m_folder = m_root / "game";
    std::filesystem::create_directories(m_folder);
  }
  void TearDown() override { std::filesystem::remove_all(m_root); }
  void Write(const std::filesystem::path& path, const std::string& text) {
    // ofstream does not create folders and would fail silently without them.
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream closes at the end of the statement, so the text is written before the
    // caller reads it. Binary mode keeps the bytes as given.
    std::ofstream(path, std::ios::binary) << text;
  }
  // An exe of nullopt stands for an executable that is not known. m_prefix is read at each call,
  // so a test that sets it midway changes the calls that follow.
  GameProcess Game(std::optional<std::string> exe = std::nullopt) const {
    return {m_folder, m_prefix, std::move(exe)};
  }
  // Loads everything anew on each call and returns a single key, whose text tells which file or
  // variable it came from.
  std::optional<std::string> Desc(const Variables& variables,
                                  std::optional<std::string> exe = std::nullopt) {
    return LoadUserConfig(EnvironmentOf(variables), Game(std::move(exe)))
        .config.Get("d3d9.customDeviceDesc");
  }
  // A Windows path as the game sees the Linux path: Z: and backslashes.
  static std::string OnZ(const std::filesystem::path& path) {
    std::string windows = "Z:" + path.string();
    std::replace(windows.begin(), windows.end(), '/', '\\');
    return windows;
  }
  std::filesystem::path m_root;
  std::filesystem::path m_folder;
  std::filesystem::path m_prefix;  // none unless a test makes one
};

TEST_F(DxvkConfigFiles, GameFolderFileThenVariable) {
  EXPECT_EQ(Desc({}), std::nullopt);
  Write(m_folder / "dxvk.conf", "d3d9.customDeviceDesc = \"From File\"\nd3d9.hideAmdGpu = True\n");
  EXPECT_EQ(Desc({}), "From File");
  // DXVK_CONFIG comes after the file, its lines split on ';'.
  const Variables override{
      {"DXVK_CONFIG", "dxvk.hideIntegratedGraphics = True;d3d9.customDeviceDesc = \"From Env\""}};
  EXPECT_EQ(Desc(override), "From Env");
  const UserConfig loaded = LoadUserConfig(EnvironmentOf(override), Game());
  // Set in the file only, and still there: the variable's lines are laid over the file's and do
  // not replace them.
  EXPECT_EQ(loaded.config.Get("d3d9.hideAmdGpu"), "True");
  EXPECT_EQ(loaded.config.Get("dxvk.hideIntegratedGraphics"), "True");
  EXPECT_EQ(loaded.file, m_folder / "dxvk.conf");
  EXPECT_TRUE(ConfigNotes(loaded).empty());
}

TEST_F(DxvkConfigFiles, NamedFileReplacesTheFolderOne) {
  Write(m_folder / "dxvk.conf", "d3d9.customDeviceDesc = Folder\n");
  Write(m_folder / "elsewhere" / "my.conf", "d3d9.customDeviceDesc = Named\n");
  EXPECT_EQ(Desc({{"DXVK_CONFIG_FILE", (m_folder / "elsewhere" / "my.conf").string()}}), "Named");
  EXPECT_EQ(Desc({{"DXVK_CONFIG_FILE", OnZ(m_folder / "elsewhere" / "my.conf")}}), "Named");
  // A relative name starts at the game's folder, not at this process's own, and either kind of
  // slash works.
  EXPECT_EQ(Desc({{"DXVK_CONFIG_FILE", "elsewhere/my.conf"}}), "Named");
  EXPECT_EQ(Desc({{"DXVK_CONFIG_FILE", "elsewhere\\my.conf"}}), "Named");
  // A named file that is missing gives no value at all. The folder's dxvk.conf is still there and
  // would have given "Folder".
  EXPECT_EQ(Desc({{"DXVK_CONFIG_FILE", (m_folder / "missing.conf").string()}}), std::nullopt);
}

// Measured: the game, through Wine's file calls, finds these names in another case; each row is
// what DXVK read there.
TEST_F(DxvkConfigFiles, NamesFoundWithoutRegardToCaseAsWineFindsThem) {
  struct Case {
    const char* what;
    std::filesystem::path file;           // written with "d3d9.customDeviceDesc = Found"
    std::optional<std::string> variable;  // DXVK_CONFIG_FILE, none: the folder's dxvk.conf
  };
  std::string upperFolder = OnZ(m_root / "sub" / "z.conf");
  // The whole path goes to capitals, the temporary folder included, so the folders above the file
  // have to be found without regard to case too. Only ASCII letters change.
  std::transform(upperFolder.begin(), upperFolder.end(), upperFolder.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
  const Case cases[] = {
      {"DXVK.conf in the game folder", m_folder / "DXVK.conf", std::nullopt},
      {"Dxvk.Conf in the game folder", m_folder / "Dxvk.Conf", std::nullopt},
      {"Z:\\TMP\\...\\Z.CONF for a lower-case path", m_root / "sub" / "z.conf", upperFolder},
      {"a relative Windows path in another case", m_folder / "Conf" / "My.conf", "conf\\MY.CONF"},
  };
  for (const Case& c : cases) {
    Write(c.file, "d3d9.customDeviceDesc = Found\n");
    Variables variables;
    // Without a name the variable stays unset, which is what sends the search to the game folder.
    if (c.variable) variables["DXVK_CONFIG_FILE"] = *c.variable;
    EXPECT_EQ(Desc(variables), "Found") << c.what;
    // A DXVK.conf left behind would also answer for the Dxvk.Conf of the next row, which would
    // then prove nothing.
    std::filesystem::remove(c.file);
  }
}

TEST_F(DxvkConfigFiles, OtherDrivesLiveInThePrefixOnly) {
  // Without a prefix only Z: is known: the file is not read, and the tooltip says so.
  const Variables onC{{"DXVK_CONFIG_FILE", "C:\\users\\me\\dxvk.conf"}, {"HOME", m_root.string()}};
  // The file does exist in HOME's .wine, so the missing value below shows that this folder is not
  // assumed when no prefix is given.
  Write(m_root / ".wine" / "drive_c" / "users" / "me" / "dxvk.conf", "d3d9.customDeviceDesc = C\n");
  std::filesystem::create_directories(m_root / ".wine" / "dosdevices");
  // The target is relative to the link's own folder, so "../drive_c" means .wine/drive_c. In the
  // prefix, a drive is an entry of dosdevices named by its small letter and a colon.
  std::filesystem::create_directory_symlink("../drive_c", m_root / ".wine" / "dosdevices" / "c:");
  const UserConfig unread = LoadUserConfig(EnvironmentOf(onC), Game());
  EXPECT_EQ(unread.config.Get("d3d9.customDeviceDesc"), std::nullopt);
  EXPECT_EQ(unread.unknownDrive, 'c');
  ASSERT_EQ(ConfigNotes(unread).size(), 1u);
  // The note writes the drive as a capital, although unknownDrive holds the small letter.
  EXPECT_NE(ConfigNotes(unread)[0].find("C: "), std::string::npos);
  // With the prefix: its dosdevices, each component as Wine finds it.
  m_prefix = m_root / ".wine";
  EXPECT_EQ(Desc(onC), "C");
  EXPECT_EQ(Desc({{"DXVK_CONFIG_FILE", "c:\\Users\\ME\\DXVK.CONF"}}), "C");
  EXPECT_EQ(Desc({{"DXVK_CONFIG_FILE", "D:\\x.conf"}}), std::nullopt);  // no such drive
  // The path goes through the "c:" link and is not resolved to drive_c.
  EXPECT_EQ(FindConfigFile(EnvironmentOf(onC), Game()).path,
            m_prefix / "dosdevices" / "c:" / "users" / "me" / "dxvk.conf");
}

TEST_F(DxvkConfigFiles, SectionsOfTheGamesOwnExecutableOnly) {
  Write(
      m_folder / "dxvk.conf",
      "[Talverin.exe]\nd3d9.customDeviceDesc = Game\n[Other.exe]\nd3d9.customDeviceDesc = Other\n");
  // Both executables lie in the folder, so only the name handed to Game can decide which section
  // applies.
  Write(m_folder / "Talverin.exe", "");
  Write(m_folder / "Other.exe", "");
  // Measured: another exe in the folder ([Other.exe], other.exe beside the game) does not make
  // its section apply; the game's own does.
  EXPECT_EQ(Desc({}, "Talverin.exe"), "Game");
  // The file has no line outside a section, so an executable without its own gets nothing.
  EXPECT_EQ(Desc({}, "Third.exe"), std::nullopt);
  // DXVK compares the name exactly, with case.
  EXPECT_EQ(Desc({}, "talverin.exe"), std::nullopt);
  // No exe known: no section, and the tooltip says so.
  const UserConfig unknown = LoadUserConfig(EnvironmentOf({}), Game());
  EXPECT_EQ(unknown.config.Get("d3d9.customDeviceDesc"), std::nullopt);
  EXPECT_TRUE(unknown.sectionsUnknown);
  EXPECT_EQ(ConfigNotes(unknown).size(), 1u);
  // The same file with a known executable: the flag depends on the missing name, not on the file
  // having sections.
  EXPECT_FALSE(LoadUserConfig(EnvironmentOf({}), Game("Talverin.exe")).sectionsUnknown);
}

}  // namespace
}  // namespace vanto::gpu::dxvk
