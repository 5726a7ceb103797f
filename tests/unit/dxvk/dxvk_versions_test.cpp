// The DXVK that the game will use: its version read from a d3d9.dll stand-in (never DXVK itself:
// a file carrying the version string as DXVK's does), the version's row of rules, v3.0's
// compatibility test, and the prefix found for the game folder.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "TestDevices.h"
#include "platform/gpu/vulkan/DxvkAdapters.h"
#include "platform/gpu/vulkan/DxvkConfig.h"
#include "platform/gpu/vulkan/DxvkVersions.h"
#include "platform/gpu/vulkan/GamePrefix.h"

namespace vanto::gpu::dxvk {
namespace {

namespace fs = std::filesystem;

constexpr char kSix[] = "AMD Radeon RX 6700 XT";

// A DLL's first bytes and DXVK's strings as its d3d9.dll holds them: "DXVK: " and the version
// each NUL-terminated among other strings.
std::string DllStandIn(const std::string& version) {
  std::string bytes = "MZ";
  bytes.resize(0x40, '\0');
  bytes += "This program cannot be run in DOS mode.\r\r\n$";
  bytes.resize(0x200, '\0');
  bytes += std::string("PE\0\0", 4);
  bytes += std::string("\0v1\0version\0v2.x\0Game: \0DXVK: \0\0", 32);
  if (!version.empty()) bytes += version + std::string(1, '\0');
  bytes += std::string("D3D9: Hiding actual GPU\0", 24);
  return bytes;
}

std::string WineBuiltinDll() {
  std::string bytes = "MZ";
  bytes.resize(0x40, '\0');
  bytes += "Wine builtin DLL";
  bytes.resize(0x400, '\0');
  return bytes;
}

// A device that passes v3.0's test too: a queue with graphics and compute, the push constants,
// every required feature and extension.
Device Make(std::string name, DeviceType type, std::uint32_t vendor, std::uint32_t driver,
            std::uint8_t uuidTag) {
  Device d = test::Make(std::move(name), type, vendor, driver, uuidTag);
  d.hasGraphicsComputeQueue = true;
  d.maxPushConstantsSize = 256;
  d.features = RequiredFeatures(Compatibility::Dxvk30);
  d.extensions = RequiredExtensions(Compatibility::Dxvk30);
  return d;
}

// This machine's lavapipe (Mesa 22.3) as the program's query reads it
// (artifacts/adapters-lavapipe-under-v3.0.2.txt): no descriptor indexing, no maintenance5/6, no
// VK_KHR_load_store_op_none, 128 bytes of push constants.
Device Lavapipe() {
  Device d = Make("llvmpipe (LLVM 15.0.6, 256 bits)", DeviceType::Cpu, 0x10005, 13, 0x01);
  d.maxPushConstantsSize = 128;
  for (const char* lacking :
       {"shaderSampledImageArrayDynamicIndexing", "descriptorIndexing",
        "descriptorBindingSampledImageUpdateAfterBind", "descriptorBindingUpdateUnusedWhilePending",
        "descriptorBindingPartiallyBound", "runtimeDescriptorArray", "maintenance5",
        "maintenance6"}) {
    std::erase(d.features, lacking);
  }
  std::erase(d.extensions, "VK_KHR_load_store_op_none");
  return d;
}

// The same device as the test layer's "all" makes it: every feature, DXVK's extensions, 256 bytes.
Device FeaturedLavapipe() {
  Device d = Lavapipe();
  d.maxPushConstantsSize = 256;
  d.features = RequiredFeatures(Compatibility::Dxvk30);
  d.extensions = RequiredExtensions(Compatibility::Dxvk30);
  return d;
}
const Device kIntel =
    Make("Intel(R) UHD Graphics 630", DeviceType::IntegratedGpu, kVendorIntel, 6, 0x02);
const Device kAmd = Make("AMD Radeon RX 7600", DeviceType::DiscreteGpu, kVendorAmd, 3, 0x03);
const Device kNvidia = Make("NVIDIA GeForce RTX 3060", DeviceType::DiscreteGpu, kVendorNvidia,
                            kDriverNvidiaProprietary, 0x04);

template <typename Change>
Device With(Device d, Change change) {
  change(d);
  return d;
}

std::vector<std::string> Names(const std::vector<Entry>& entries) {
  std::vector<std::string> names;
  for (const Entry& e : entries) names.push_back(e.description);
  return names;
}

Environment EnvironmentOf(std::map<std::string, std::string> variables) {
  return [variables](const char* name) -> std::optional<std::string> {
    const auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
}

// The list under the rules of a version ("" = none known), with this environment and dxvk.conf,
// for one display.
std::vector<std::string> ListUnder(const std::string& version, const std::vector<Device>& devices,
                                   std::map<std::string, std::string> variables = {},
                                   const std::string& conf = {}) {
  const RulesChoice choice = RulesFor(ParseVersion(version));
  Config config;
  config.ParseText(conf, '\n', [](std::string_view) { return false; });
  const Options options = OptionsFrom(config, EnvironmentOf(std::move(variables)), choice.rules);
  return Names(ListAdapters(devices, 1, options));
}

TEST(DxvkVersions, TheVersionStringInADllStandIn) {
  struct Case {
    std::string embedded;
    std::optional<Version> expected;
  };
  const Case cases[] = {
      {"v2.6.2", Version{2, 6, 2}},
      {"v2.6.2-14-gabc1234", Version{2, 6, 2}},  // between tags: the tag at or below
      {"v3.0.2+", Version{3, 0, 2}},             // built from changed sources
      {"v2.7", Version{2, 7, 0}},
      {"v2.6.2-14", std::nullopt},  // not git describe's form
      {"", std::nullopt},           // no version string: the noise around it is no version
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EmbeddedVersion(DllStandIn(c.embedded)), c.expected) << c.embedded;
  }
  EXPECT_FALSE(IsWineBuiltin(DllStandIn("v2.6.2")));
  EXPECT_TRUE(IsWineBuiltin(WineBuiltinDll()));
  EXPECT_EQ(EmbeddedVersion(WineBuiltinDll()), std::nullopt);
}

TEST(DxvkVersions, EachVersionTakesTheRowAtOrBelowIt) {
  struct Case {
    const char* version;
    const char* row;
    Compatibility test;
    bool guessed;
  };
  const Case cases[] = {
      {"", "v3.0", Compatibility::Lenient, true},  // none known: newest rules, lenient test
      {"v1.10.3", "v3.0", Compatibility::Lenient, true},
      {"v2.0", "v2.0", Compatibility::Lenient, false},
      {"v2.3", "v2.0", Compatibility::Lenient, false},
      {"v2.3.1-7-g0123abcd", "v2.3.1", Compatibility::Lenient, false},
      {"v2.5.3", "v2.4", Compatibility::Lenient, false},
      {"v2.6.1", "v2.6", Compatibility::Lenient, false},
      {"v2.6.2", "v2.6.2", Compatibility::Lenient, false},
      {"v2.7.1", "v2.7", Compatibility::Dxvk27, false},
      {"v3.0.2", "v3.0", Compatibility::Dxvk30, false},
      {"v3.1", "v3.0", Compatibility::Dxvk30, false},
  };
  for (const Case& c : cases) {
    const RulesChoice choice = RulesFor(ParseVersion(c.version));
    EXPECT_STREQ(choice.rules.tag, c.row) << c.version;
    EXPECT_EQ(choice.rules.compatibility, c.test) << c.version;
    EXPECT_EQ(choice.guessed, c.guessed) << c.version;
  }
  // One row per version, each named once and citing where its rules were read: under its own
  // tag, never a commit (eight or more hex digits in a row).
  const auto& table = VersionTable();
  for (std::size_t i = 0; i < table.size(); ++i) {
    const std::string tag = table[i].tag;
    const std::string sources = table[i].sources;
    EXPECT_TRUE(ParseVersion(tag).has_value()) << tag;
    if (i > 0) {
      EXPECT_LT(ParseVersion(table[i - 1].tag), ParseVersion(tag));
    }
    EXPECT_EQ(sources.rfind(tag + ": src/", 0), 0u) << tag;
    std::size_t run = 0;
    for (char c : sources) {
      run = std::isxdigit(static_cast<unsigned char>(c)) != 0 ? run + 1 : 0;
      EXPECT_LT(run, 8u) << tag << ": " << sources;
      if (run >= 8) break;
    }
  }
}

// The rows measured under Wine that differ between versions.
TEST(DxvkVersions, RowsThatDifferBetweenVersions) {
  struct Row {
    const char* what;
    const char* version;
    std::vector<Device> devices;
    std::map<std::string, std::string> env;
    std::vector<std::string> expected;
  };
  const Device noCompute = With(kAmd, [](Device& d) { d.hasGraphicsComputeQueue = false; });
  const Device noGeometry = With(kAmd, [](Device& d) { std::erase(d.features, "geometryShader"); });
  const Device heapOnRadv = With(kAmd, [](Device& d) {
    d.maxPushConstantsSize = 128;
    d.extensions.push_back("VK_EXT_descriptor_heap");
  });
  const Device heapElsewhere = With(heapOnRadv, [](Device& d) { d.driverId = 1; });
  const Row rows[] = {
      // Stand-in names for Intel and other vendors since v2.6.2.
      {"Intel alone, v2.6.1", "v2.6.1", {kIntel}, {}, {"Intel(R) UHD Graphics 630"}},
      {"Intel alone, v2.6.2", "v2.6.2", {kIntel}, {}, {kSix}},
      {"lavapipe, v2.5", "v2.5", {Lavapipe()}, {}, {"llvmpipe (LLVM 15.0.6, 256 bits)"}},
      {"lavapipe, v2.6.2", "v2.6.2", {Lavapipe()}, {}, {kSix}},
      // v3.0's compatibility test: this machine's lavapipe gets no adapter (measured: DXVK
      // throws and the game ends), where the lenient test lists it.
      {"lavapipe, v3.0.2", "v3.0.2", {Lavapipe()}, {}, {}},
      {"lavapipe, no version known", "", {Lavapipe()}, {}, {kSix}},
      {"a device lacking one required feature, v3.0.2",
       "v3.0.2",
       {noGeometry, kNvidia},
       {},
       {"NVIDIA GeForce RTX 3060"}},
      {"the same device, v2.6.2", "v2.6.2", {noGeometry, kNvidia}, {}, {"AMD Radeon RX 7600"}},
      // v2.7's test as far as it is known: descriptor indexing and VK_KHR_load_store_op_none.
      {"the same device, v2.7.1", "v2.7.1", {noGeometry, kNvidia}, {}, {"AMD Radeon RX 7600"}},
      {"lavapipe, v2.7.1", "v2.7.1", {Lavapipe()}, {}, {}},
      {"no descriptor indexing, v2.7.1",
       "v2.7.1",
       {With(kAmd, [](Device& d) { std::erase(d.features, "descriptorIndexing"); }), kNvidia},
       {},
       {"NVIDIA GeForce RTX 3060"}},
      {"no queue with graphics and compute, v3.0.2", "v3.0.2", {noCompute}, {}, {}},
      {"no queue with graphics and compute, v2.6.2",
       "v2.6.2",
       {noCompute},
       {},
       {"AMD Radeon RX 7600"}},
      {"descriptor heaps spare the push constants (RADV)",
       "v3.0.2",
       {heapOnRadv},
       {},
       {"AMD Radeon RX 7600"}},
      {"not on a driver that v3.0 keeps them off", "v3.0.2", {heapElsewhere}, {}, {}},
      // The UUID filter keeps CPU devices from v3.0 on.
      {"UUID filter on lavapipe beside a GPU, v3.0.2",
       "v3.0.2",
       {kNvidia, FeaturedLavapipe()},
       {{"DXVK_FILTER_DEVICE_UUID", "01"}},
       {kSix}},
      {"UUID filter on lavapipe beside a GPU, v2.6.2",
       "v2.6.2",
       {kNvidia, Lavapipe()},
       {{"DXVK_FILTER_DEVICE_UUID", "01"}},
       {}},
      // DXVK_FILTER_DEVICE_UUID is read from v2.6.2 on; before, the first GPU stays.
      {"UUID filter on the second GPU, v2.6.2",
       "v2.6.2",
       {kAmd, kNvidia},
       {{"DXVK_FILTER_DEVICE_UUID", "04"}},
       {"NVIDIA GeForce RTX 3060"}},
      {"UUID filter on the second GPU, v2.6",
       "v2.6",
       {kAmd, kNvidia},
       {{"DXVK_FILTER_DEVICE_UUID", "04"}},
       {"AMD Radeon RX 7600"}},
      // A name filter keeps CPU devices from v2.6 on; before, lavapipe beside a GPU is skipped.
      {"name filter on lavapipe beside a GPU, v2.6",
       "v2.6",
       {kAmd, Lavapipe()},
       {{"DXVK_FILTER_DEVICE_NAME", "llvmpipe"}},
       {"llvmpipe (LLVM 15.0.6, 256 bits)"}},
      {"name filter on lavapipe beside a GPU, v2.5.3",
       "v2.5.3",
       {kAmd, Lavapipe()},
       {{"DXVK_FILTER_DEVICE_NAME", "llvmpipe"}},
       {}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ListUnder(row.version, row.devices, row.env), row.expected) << row.what;
  }
}

// The dxvk.conf options whose reading began at a version: before it, the line changes nothing.
TEST(DxvkVersions, OptionsReadFromTheVersionThatBroughtThem) {
  struct Row {
    const char* what;
    const char* version;
    std::vector<Device> devices;
    std::string conf;
    std::vector<std::string> expected;
  };
  const std::string all = "d3d9.enumerateByDisplays = False\n";
  const Device heapOnRadv = With(kAmd, [](Device& d) {
    d.maxPushConstantsSize = 128;
    d.extensions.push_back("VK_EXT_descriptor_heap");
  });
  const Device heapElsewhere = With(heapOnRadv, [](Device& d) { d.driverId = 1; });
  const Row rows[] = {
      {"hideIntegratedGraphics, v2.3.1",
       "v2.3.1",
       {kIntel, kAmd},
       all + "dxvk.hideIntegratedGraphics = True",
       {"AMD Radeon RX 7600"}},
      {"hideIntegratedGraphics, v2.0",
       "v2.0",
       {kIntel, kAmd},
       all + "dxvk.hideIntegratedGraphics = True",
       {"AMD Radeon RX 7600", "Intel(R) UHD Graphics 630"}},
      {"dxvk.deviceFilter, v2.4",
       "v2.4",
       {kAmd, kIntel},
       all + "dxvk.deviceFilter = Intel",
       {"Intel(R) UHD Graphics 630"}},
      {"dxvk.deviceFilter, v2.3.1",
       "v2.3.1",
       {kAmd, kIntel},
       all + "dxvk.deviceFilter = Intel",
       {"AMD Radeon RX 7600", "Intel(R) UHD Graphics 630"}},
      {"d3d9.hideNvidiaGpu, v2.6.2", "v2.6.2", {kNvidia}, "d3d9.hideNvidiaGpu = True", {kSix}},
      {"d3d9.hideNvidiaGpu, v2.6.1",
       "v2.6.1",
       {kNvidia},
       "d3d9.hideNvidiaGpu = True",
       {"NVIDIA GeForce RTX 3060"}},
      // dxvk.enableDescriptorHeap decides whether the push constants are needed (v3.0).
      {"descriptor heaps off on RADV",
       "v3.0.2",
       {heapOnRadv},
       "dxvk.enableDescriptorHeap = False",
       {}},
      {"descriptor heaps forced on another driver",
       "v3.0.2",
       {heapElsewhere},
       "dxvk.enableDescriptorHeap = True",
       {"AMD Radeon RX 7600"}},
      {"descriptor heaps forced on a device without them",
       "v3.0.2",
       {With(kAmd, [](Device& d) { d.maxPushConstantsSize = 128; })},
       "dxvk.enableDescriptorHeap = True",
       {}},
      {"descriptor heaps Auto on RADV",
       "v3.0.2",
       {heapOnRadv},
       "dxvk.enableDescriptorHeap = Auto",
       {"AMD Radeon RX 7600"}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ListUnder(row.version, row.devices, {}, row.conf), row.expected) << row.what;
  }
  // The DXVK_CONFIG lines: not read at v2.0, read from the v2.3.1 row on.
  GameProcess game;
  game.workingFolder = fs::temp_directory_path() / "vanto-no-such-game-folder";
  const Environment lines = EnvironmentOf({{"DXVK_CONFIG", "d3d9.customDeviceDesc = Named"}});
  EXPECT_FALSE(LoadUserConfig(lines, game, RulesFor(Version{2, 0, 0}).rules)
                   .config.Get("d3d9.customDeviceDesc"));
  EXPECT_EQ(LoadUserConfig(lines, game, RulesFor(Version{2, 3, 1}).rules)
                .config.Get("d3d9.customDeviceDesc"),
            "Named");
  EXPECT_EQ(LoadUserConfig(lines, game).config.Get("d3d9.customDeviceDesc"), "Named");
  // What the chooser's message says of a device that v3.0 refuses.
  Options v30 = OptionsFrom(Config(), EnvironmentOf({}), RulesFor(Version{3, 0, 2}).rules);
  const auto reasons = NoAdapterReasons({Lavapipe()}, v30);
  ASSERT_EQ(reasons.size(), 1u);
  EXPECT_EQ(reasons[0],
            "llvmpipe (LLVM 15.0.6, 256 bits): DXVK v3.0 needs feature "
            "'shaderSampledImageArrayDynamicIndexing', feature 'descriptorIndexing', feature "
            "'descriptorBindingSampledImageUpdateAfterBind', feature "
            "'descriptorBindingUpdateUnusedWhilePending', feature "
            "'descriptorBindingPartiallyBound', feature 'runtimeDescriptorArray', feature "
            "'maintenance5', feature 'maintenance6', extension VK_KHR_load_store_op_none, 256 "
            "bytes of push constants");
  EXPECT_EQ(ListUnder("v3.0.2", {FeaturedLavapipe()}), std::vector<std::string>{kSix});
  const Options v27 = OptionsFrom(Config(), EnvironmentOf({}), RulesFor(Version{2, 7, 1}).rules);
  EXPECT_EQ(NoAdapterReasons({Lavapipe()}, v27),
            std::vector<std::string>{"llvmpipe (LLVM 15.0.6, 256 bits): DXVK v2.7 needs feature "
                                     "'descriptorIndexing', extension VK_KHR_load_store_op_none"});
}

class GamePrefixes : public ::testing::Test {
 protected:
  void SetUp() override {
    m_root = fs::temp_directory_path() /
             ("vanto-prefix-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
              "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_root);
    fs::create_directories(m_root);
  }
  void TearDown() override { fs::remove_all(m_root); }
  void Write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // A prefix of 64 or 32 bits whose 32-bit d3d9.dll holds these bytes.
  fs::path Prefix(const std::string& name, const std::string& dll, bool wow64 = true) {
    const fs::path prefix = m_root / name;
    fs::create_directories(prefix / "drive_c/windows/system32");
    Write(prefix / "drive_c/windows" / (wow64 ? "syswow64" : "system32") / "d3d9.dll", dll);
    if (wow64) Write(prefix / "drive_c/windows/system32/d3d9.dll", DllStandIn("v1.0"));
    return prefix;
  }
  fs::path m_root;
};

TEST_F(GamePrefixes, TheVersionOfThePrefixsDll) {
  const fs::path game = m_root / "game";
  fs::create_directories(game);
  const auto choose = [&](std::map<std::string, std::string> variables) {
    return ChooseDxvk(EnvironmentOf(std::move(variables)), game, {}, {});
  };
  // 64-bit prefix: syswow64 (the 32-bit DLLs), not system32.
  const fs::path p262 = Prefix("p262", DllStandIn("v2.6.2-14-gabc1234"));
  DxvkChoice choice = choose({{"WINEPREFIX", p262.string()}});
  EXPECT_EQ(choice.prefix.from, "WINEPREFIX");
  EXPECT_EQ(choice.d3d9.dll, p262 / "drive_c/windows/syswow64/d3d9.dll");
  EXPECT_EQ(choice.d3d9.version, (Version{2, 6, 2}));
  EXPECT_STREQ(choice.rules.rules.tag, "v2.6.2");
  ASSERT_FALSE(DxvkNotes(choice).empty());
  EXPECT_NE(DxvkNotes(choice)[0].find("v2.6.2"), std::string::npos);
  // A between-tags build of the v2.4 series (as Lutris ships): the v2.4 row, which reads
  // dxvk.deviceFilter but keeps skipping CPU devices under a name filter.
  const fs::path p241 = Prefix("p241", DllStandIn("v2.4.1-20-g89abcdef"));
  choice = choose({{"WINEPREFIX", p241.string()}});
  EXPECT_EQ(choice.d3d9.version, (Version{2, 4, 1}));
  EXPECT_STREQ(choice.rules.rules.tag, "v2.4");
  EXPECT_TRUE(choice.rules.rules.readsDeviceFilterOption);
  EXPECT_FALSE(choice.rules.rules.nameFilterKeepsCpu);
  // 32-bit prefix: system32.
  const fs::path p302 = Prefix("p302", DllStandIn("v3.0.2"), false);
  choice = choose({{"WINEPREFIX", p302.string()}});
  EXPECT_EQ(choice.rules.rules.compatibility, Compatibility::Dxvk30);
  // Wine's own d3d9.dll: the list follows DXVK, and the tooltip says what gives wined3d's.
  const fs::path wine = Prefix("wine", WineBuiltinDll());
  choice = choose({{"WINEPREFIX", wine.string()}});
  EXPECT_EQ(choice.d3d9.kind, PrefixD3d9::Kind::WineBuiltin);
  EXPECT_TRUE(choice.rules.guessed);
  EXPECT_EQ(choice.rules.rules.compatibility, Compatibility::Lenient);
  EXPECT_EQ(DxvkNotes(choice).size(), 2u);
  EXPECT_EQ(DxvkNotes(choose({{"WINEPREFIX", p302.string()}, {"PROTON_USE_WINED3D", "1"}})).size(),
            2u);
  // A DLL without a version string: the newest rules, the lenient test.
  const fs::path unknown = Prefix("unknown", DllStandIn(""));
  choice = choose({{"WINEPREFIX", unknown.string()}});
  EXPECT_EQ(choice.d3d9.kind, PrefixD3d9::Kind::Unreadable);
  EXPECT_EQ(choice.rules.rules.compatibility, Compatibility::Lenient);
  // No prefix at all: the same.
  choice = choose({});
  EXPECT_TRUE(choice.prefix.path.empty());
  EXPECT_TRUE(choice.rules.guessed);
}

TEST_F(GamePrefixes, AGameFolderDllWithANativeOverrideComesFirst) {
  const fs::path game = m_root / "game";
  Write(game / "D3D9.dll", DllStandIn("v2.6.2"));
  const fs::path prefix = Prefix("pfx", DllStandIn("v3.0.2"));
  const auto dll = [&](std::map<std::string, std::string> variables) {
    variables["WINEPREFIX"] = prefix.string();
    return FindD3d9(EnvironmentOf(std::move(variables)), game, prefix).dll;
  };
  const fs::path own = prefix / "drive_c/windows/syswow64/d3d9.dll";
  EXPECT_EQ(dll({}), own);
  EXPECT_EQ(dll({{"WINEDLLOVERRIDES", "d3d9=n,b"}}), game / "D3D9.dll");
  EXPECT_EQ(dll({{"WINEDLLOVERRIDES", "dxgi,d3d9.dll=native"}}), game / "D3D9.dll");
  EXPECT_EQ(dll({{"WINEDLLOVERRIDES", "d3d9=b,n"}}), own);
  EXPECT_EQ(dll({{"WINEDLLOVERRIDES", "d3d11=n"}}), own);
  Write(prefix / "user.reg",
        "WINE REGISTRY Version 2\n\n[Software\\\\Wine\\\\DllOverrides] 1700000000\n"
        "#time=1d\n\"*d3d9\"=\"native,builtin\"\n");
  EXPECT_EQ(dll({}), game / "D3D9.dll");
  EXPECT_EQ(dll({{"WINEDLLOVERRIDES", "d3d9=b"}}), own);  // the variable wins
}

TEST_F(GamePrefixes, SteamsCompatdataForTheAppThatNamesTheFolder) {
  const fs::path steamapps = m_root / "library/steamapps";
  const fs::path game = steamapps / "common/Talverin";
  fs::create_directories(game);
  Write(steamapps / "appmanifest_10.acf",
        "\"AppState\"\n{\n\t\"appid\"\t\t\"10\"\n"
        "\t\"installdir\"\t\t\"Other\"\n}\n");
  Write(steamapps / "appmanifest_4711.acf",
        "\"AppState\"\n{\n\t\"appid\"\t\t\"4711\"\n"
        "\t\"name\"\t\t\"TALVERIN\"\n"
        "\t\"installdir\"\t\t\"Talverin\"\n}\n");
  EXPECT_EQ(SteamAppOf(game), "4711");
  const fs::path pfx = steamapps / "compatdata/4711/pfx";
  Write(pfx / "drive_c/windows/syswow64/d3d9.dll", DllStandIn("v2.6.2-31-g0123abcd"));
  const DxvkChoice choice = ChooseDxvk(EnvironmentOf({}), game, m_root / "lutris-pfx", "Lutris");
  EXPECT_EQ(choice.prefix.from, "Steam");
  EXPECT_EQ(choice.prefix.path, pfx);
  EXPECT_STREQ(choice.rules.rules.tag, "v2.6.2");
  // A launcher's prefix where Steam has none.
  const fs::path other = m_root / "games/Talverin";
  fs::create_directories(other);
  const fs::path lutris = Prefix("lutris-pfx", DllStandIn("v3.0.2"));
  const DxvkChoice fromLutris = ChooseDxvk(EnvironmentOf({}), other, lutris, "Lutris");
  EXPECT_EQ(fromLutris.prefix.from, "Lutris");
  EXPECT_EQ(fromLutris.rules.rules.compatibility, Compatibility::Dxvk30);
}

}  // namespace
}  // namespace vanto::gpu::dxvk
