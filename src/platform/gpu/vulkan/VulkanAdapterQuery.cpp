// Linux: the adapters that the game will see under Wine or Proton with DXVK, from the Vulkan
// loader's devices (DxvkAdapters.h holds the rules). One instance, Vulkan 1.3 (else 1.1) where
// the loader has it, as DXVK's, so that each device's driver, UUID and features are read as DXVK
// reads them. The loader is opened
// at run time, so a machine without one simply has no adapter.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vulkan/vulkan.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/gpu/AdapterQuery.h"
#include "platform/gpu/vulkan/DeviceRecords.h"
#include "platform/gpu/vulkan/DxvkAdapters.h"
#include "platform/gpu/vulkan/DxvkConfig.h"
#include "platform/gpu/vulkan/GameExecutable.h"
#include "platform/gpu/vulkan/GamePrefix.h"

namespace vanto::gpu {

namespace {

constexpr std::int32_t kInvalidCall = static_cast<std::int32_t>(0x8876086Cu);  // D3DERR_INVALIDCALL

struct LoaderCloser {
  void operator()(void* handle) const { dlclose(handle); }
};
using LoaderHandle = std::unique_ptr<void, LoaderCloser>;

DeviceKind KindOf(dxvk::DeviceType type) {
  switch (type) {
    case dxvk::DeviceType::DiscreteGpu:
      return DeviceKind::Discrete;
    case dxvk::DeviceType::IntegratedGpu:
      return DeviceKind::Integrated;
    case dxvk::DeviceType::VirtualGpu:
      return DeviceKind::Virtual;
    case dxvk::DeviceType::Cpu:
      return DeviceKind::Cpu;
    default:
      return DeviceKind::Other;
  }
}

class VulkanAdapterQuery final : public AdapterQuery {
 public:
  VulkanAdapterQuery(std::vector<dxvk::Device> devices, dxvk::Options options, std::string note)
      : m_devices(std::move(devices)), m_options(std::move(options)), m_note(std::move(note)) {}

  void SetDisplayCounter(DisplayCounter countDisplays) override {
    m_countDisplays = countDisplays;
    m_listed = false;
  }

  std::uint32_t GetAdapterCount() override {
    List();
    return static_cast<std::uint32_t>(m_entries.size());
  }

  std::int32_t GetAdapterIdentifier(std::uint32_t ordinal, std::uint32_t flags,
                                    AdapterIdentifier* record) override {
    List();
    if (ordinal >= m_entries.size() || flags != 0 || record == nullptr) return kInvalidCall;
    const dxvk::Entry& entry = m_entries[ordinal];
    std::memset(record, 0, sizeof *record);
    static_assert(sizeof record->Description > 511);
    std::memcpy(record->Description, entry.description.data(), entry.description.size());
    record->VendorId = m_devices[entry.device].vendorId;
    return 0;
  }

  bool GetAdapterDevice(std::uint32_t ordinal, AdapterDevice* device) override {
    List();
    if (ordinal >= m_entries.size() || device == nullptr) return false;
    const dxvk::Device& source = m_devices[m_entries[ordinal].device];
    device->name = source.name;
    device->kind = KindOf(source.type);
    device->note = m_note;
    return true;
  }

 private:
  // The displays are counted only when the list depends on them.
  void List() {
    if (m_listed) return;
    m_entries = dxvk::ListAdapters(m_devices, 1, m_options);
    if (!m_entries.empty() && m_options.enumerateByDisplays && m_countDisplays != nullptr) {
      m_entries = dxvk::ListAdapters(m_devices, m_countDisplays(), m_options);
    }
    if (m_entries.empty()) {
      // The program ends with status 1; the chooser shows these lines with its message.
      for (const std::string& line : dxvk::NoAdapterReasons(m_devices, m_options)) {
        std::fprintf(stderr, "VantoConfig: %s\n", line.c_str());
      }
    }
    m_listed = true;
  }

  std::vector<dxvk::Device> m_devices;  // in the loader's order
  dxvk::Options m_options;
  std::string m_note;  // for every entry's tooltip
  DisplayCounter m_countDisplays = nullptr;
  bool m_listed = false;
  std::vector<dxvk::Entry> m_entries;
};

// The instance's entry points that reading the devices needs.
struct InstanceCalls {
  PFN_vkEnumeratePhysicalDevices enumerate = nullptr;
  PFN_vkGetPhysicalDeviceProperties properties = nullptr;
  PFN_vkGetPhysicalDeviceProperties2 properties2 = nullptr;  // null on a 1.0 instance
  PFN_vkGetPhysicalDeviceQueueFamilyProperties queueFamilies = nullptr;
  PFN_vkGetPhysicalDeviceFeatures2 features2 = nullptr;  // null below a 1.3 instance
  PFN_vkEnumerateDeviceExtensionProperties extensions = nullptr;
};

// VK_KHR_maintenance5 and 6 are newer than the headers here: their features structure, one
// VkBool32 each.
struct MaintenanceFeatures {
  VkStructureType sType;
  void* pNext;
  VkBool32 maintenance;
};
constexpr auto kMaintenance5Features = static_cast<VkStructureType>(1000470000);
constexpr auto kMaintenance6Features = static_cast<VkStructureType>(1000545000);

// The structures DXVK chains to vkGetPhysicalDeviceFeatures2 for its required features, each
// extension's only where the device lists the extension (dxvk_device_info.cpp).
struct FeatureChain {
  VkPhysicalDeviceFeatures2 core{};
  VkPhysicalDeviceVulkan11Features vk11{};
  VkPhysicalDeviceVulkan12Features vk12{};
  VkPhysicalDeviceVulkan13Features vk13{};
  VkPhysicalDeviceDepthClipEnableFeaturesEXT depthClip{};
  VkPhysicalDeviceRobustness2FeaturesEXT robustness2{};
  MaintenanceFeatures maintenance5{};
  MaintenanceFeatures maintenance6{};
};

// The features read, named as DXVK names them (its log and its compatibility message).
std::vector<std::pair<const char*, VkBool32>> NamedFeatures(const FeatureChain& c) {
  const VkPhysicalDeviceFeatures& f = c.core.features;
  return {
      {"depthBiasClamp", f.depthBiasClamp},
      {"depthClamp", f.depthClamp},
      {"dualSrcBlend", f.dualSrcBlend},
      {"fillModeNonSolid", f.fillModeNonSolid},
      {"fullDrawIndexUint32", f.fullDrawIndexUint32},
      {"geometryShader", f.geometryShader},
      {"imageCubeArray", f.imageCubeArray},
      {"independentBlend", f.independentBlend},
      {"multiDrawIndirect", f.multiDrawIndirect},
      {"multiViewport", f.multiViewport},
      {"occlusionQueryPrecise", f.occlusionQueryPrecise},
      {"robustBufferAccess", f.robustBufferAccess},
      {"sampleRateShading", f.sampleRateShading},
      {"shaderClipDistance", f.shaderClipDistance},
      {"shaderCullDistance", f.shaderCullDistance},
      {"shaderImageGatherExtended", f.shaderImageGatherExtended},
      {"shaderInt64", f.shaderInt64},
      {"shaderSampledImageArrayDynamicIndexing", f.shaderSampledImageArrayDynamicIndexing},
      {"textureCompressionBC", f.textureCompressionBC},
      {"shaderDrawParameters", c.vk11.shaderDrawParameters},
      {"bufferDeviceAddress", c.vk12.bufferDeviceAddress},
      {"descriptorIndexing", c.vk12.descriptorIndexing},
      {"descriptorBindingSampledImageUpdateAfterBind",
       c.vk12.descriptorBindingSampledImageUpdateAfterBind},
      {"descriptorBindingUpdateUnusedWhilePending",
       c.vk12.descriptorBindingUpdateUnusedWhilePending},
      {"descriptorBindingPartiallyBound", c.vk12.descriptorBindingPartiallyBound},
      {"hostQueryReset", c.vk12.hostQueryReset},
      {"runtimeDescriptorArray", c.vk12.runtimeDescriptorArray},
      {"samplerMirrorClampToEdge", c.vk12.samplerMirrorClampToEdge},
      {"scalarBlockLayout", c.vk12.scalarBlockLayout},
      {"timelineSemaphore", c.vk12.timelineSemaphore},
      {"uniformBufferStandardLayout", c.vk12.uniformBufferStandardLayout},
      {"vulkanMemoryModel", c.vk12.vulkanMemoryModel},
      {"computeFullSubgroups", c.vk13.computeFullSubgroups},
      {"dynamicRendering", c.vk13.dynamicRendering},
      {"maintenance4", c.vk13.maintenance4},
      {"shaderDemoteToHelperInvocation", c.vk13.shaderDemoteToHelperInvocation},
      {"shaderZeroInitializeWorkgroupMemory", c.vk13.shaderZeroInitializeWorkgroupMemory},
      {"subgroupSizeControl", c.vk13.subgroupSizeControl},
      {"synchronization2", c.vk13.synchronization2},
      {"depthClipEnable", c.depthClip.depthClipEnable},
      {"robustBufferAccess2", c.robustness2.robustBufferAccess2},
      {"nullDescriptor", c.robustness2.nullDescriptor},
      {"maintenance5", c.maintenance5.maintenance},
      {"maintenance6", c.maintenance6.maintenance},
  };
}

template <typename T>
void Chain(void*& next, T& structure, VkStructureType type) {
  structure.sType = type;
  structure.pNext = next;
  next = &structure;
}

bool Has(const std::vector<std::string>& list, const char* name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// The features of a Vulkan 1.3 device, as DXVK queries them.
std::vector<std::string> ReadFeatures(const InstanceCalls& calls, VkPhysicalDevice handle,
                                      const std::vector<std::string>& extensions) {
  FeatureChain c;
  void* next = nullptr;
  if (Has(extensions, "VK_KHR_maintenance6")) Chain(next, c.maintenance6, kMaintenance6Features);
  if (Has(extensions, "VK_KHR_maintenance5")) Chain(next, c.maintenance5, kMaintenance5Features);
  if (Has(extensions, "VK_EXT_robustness2")) {
    Chain(next, c.robustness2, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ROBUSTNESS_2_FEATURES_EXT);
  }
  if (Has(extensions, "VK_EXT_depth_clip_enable")) {
    Chain(next, c.depthClip, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DEPTH_CLIP_ENABLE_FEATURES_EXT);
  }
  Chain(next, c.vk13, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES);
  Chain(next, c.vk12, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES);
  Chain(next, c.vk11, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES);
  c.core.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
  c.core.pNext = next;
  calls.features2(handle, &c.core);
  std::vector<std::string> names;
  for (const auto& [name, value] : NamedFeatures(c)) {
    if (value == VK_TRUE) names.emplace_back(name);
  }
  return names;
}

std::vector<std::string> ReadExtensions(const InstanceCalls& calls, VkPhysicalDevice handle) {
  std::vector<std::string> names;
  if (calls.extensions == nullptr) return names;
  std::uint32_t count = 0;
  if (calls.extensions(handle, nullptr, &count, nullptr) != VK_SUCCESS) return names;
  std::vector<VkExtensionProperties> list(count);
  if (calls.extensions(handle, nullptr, &count, list.data()) < 0) return names;
  list.resize(count);
  for (const VkExtensionProperties& e : list) {
    names.emplace_back(e.extensionName, strnlen(e.extensionName, sizeof e.extensionName));
  }
  return names;
}

dxvk::Device ReadDevice(const InstanceCalls& calls, VkPhysicalDevice handle) {
  VkPhysicalDeviceProperties plain{};
  calls.properties(handle, &plain);
  dxvk::Device device;
  device.apiVersion = plain.apiVersion;
  // The driver's and the UUID's structures are core in 1.2 and 1.1: chained only where the
  // device has them.
  if (calls.properties2 != nullptr && plain.apiVersion >= VK_API_VERSION_1_2) {
    VkPhysicalDeviceDriverProperties driver{};
    driver.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES;
    VkPhysicalDeviceIDProperties id{};
    id.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ID_PROPERTIES;
    id.pNext = &driver;
    VkPhysicalDeviceProperties2 properties{};
    properties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
    properties.pNext = &id;
    calls.properties2(handle, &properties);
    plain = properties.properties;
    device.driverId = static_cast<std::uint32_t>(driver.driverID);
    std::memcpy(device.uuid.data(), id.deviceUUID, device.uuid.size());
  }
  device.name.assign(plain.deviceName, strnlen(plain.deviceName, sizeof plain.deviceName));
  device.type = static_cast<dxvk::DeviceType>(plain.deviceType);
  device.vendorId = plain.vendorID;
  device.maxPushConstantsSize = plain.limits.maxPushConstantsSize;
  device.extensions = ReadExtensions(calls, handle);
  if (calls.features2 != nullptr && plain.apiVersion >= VK_API_VERSION_1_3) {
    device.features = ReadFeatures(calls, handle, device.extensions);
  }

  std::uint32_t families = 0;
  calls.queueFamilies(handle, &families, nullptr);
  std::vector<VkQueueFamilyProperties> queues(families);
  calls.queueFamilies(handle, &families, queues.data());
  queues.resize(families);
  for (const VkQueueFamilyProperties& family : queues) {
    if ((family.queueFlags & VK_QUEUE_GRAPHICS_BIT) != 0 && family.queueCount > 0) {
      device.hasGraphicsQueue = true;
      if ((family.queueFlags & VK_QUEUE_COMPUTE_BIT) != 0) device.hasGraphicsComputeQueue = true;
    }
  }
  return device;
}

// Whether the instance is destroyed and the loader closed before ReadDevices returns, or left
// to the end of a process that ends right after (closing the drivers costs as much as a tenth
// of opening them).
enum class Teardown { Release, AtExit };

// What the loader lists.
vulkan::DeviceList ReadDevices(Teardown teardown) {
  LoaderHandle loader(dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL));
  if (!loader) return std::nullopt;
  auto getProc =
      reinterpret_cast<PFN_vkGetInstanceProcAddr>(dlsym(loader.get(), "vkGetInstanceProcAddr"));
  if (getProc == nullptr) return std::nullopt;
  auto createInstance =
      reinterpret_cast<PFN_vkCreateInstance>(getProc(nullptr, "vkCreateInstance"));
  if (createInstance == nullptr) return std::nullopt;

  // A 1.0 loader has no vkEnumerateInstanceVersion and takes only a 1.0 instance.
  std::uint32_t loaderVersion = VK_API_VERSION_1_0;
  if (auto version = reinterpret_cast<PFN_vkEnumerateInstanceVersion>(
          getProc(nullptr, "vkEnumerateInstanceVersion"));
      version != nullptr && version(&loaderVersion) != VK_SUCCESS) {
    loaderVersion = VK_API_VERSION_1_0;
  }
  const bool version11 = loaderVersion >= VK_API_VERSION_1_1;
  const bool version13 = loaderVersion >= VK_API_VERSION_1_3;  // as DXVK's instance

  VkApplicationInfo app{};
  app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  app.pApplicationName = "VantoConfig";
  app.apiVersion = version13   ? VK_API_VERSION_1_3
                   : version11 ? VK_API_VERSION_1_1
                               : VK_API_VERSION_1_0;
  VkInstanceCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  info.pApplicationInfo = &app;
  VkInstance instance = VK_NULL_HANDLE;
  if (createInstance(&info, nullptr, &instance) != VK_SUCCESS) return std::nullopt;

  auto destroy = reinterpret_cast<PFN_vkDestroyInstance>(getProc(instance, "vkDestroyInstance"));
  if (destroy == nullptr) return std::nullopt;
  InstanceCalls calls;
  calls.enumerate = reinterpret_cast<PFN_vkEnumeratePhysicalDevices>(
      getProc(instance, "vkEnumeratePhysicalDevices"));
  calls.properties = reinterpret_cast<PFN_vkGetPhysicalDeviceProperties>(
      getProc(instance, "vkGetPhysicalDeviceProperties"));
  calls.queueFamilies = reinterpret_cast<PFN_vkGetPhysicalDeviceQueueFamilyProperties>(
      getProc(instance, "vkGetPhysicalDeviceQueueFamilyProperties"));
  if (version11) {
    calls.properties2 = reinterpret_cast<PFN_vkGetPhysicalDeviceProperties2>(
        getProc(instance, "vkGetPhysicalDeviceProperties2"));
  }
  if (version13) {
    calls.features2 = reinterpret_cast<PFN_vkGetPhysicalDeviceFeatures2>(
        getProc(instance, "vkGetPhysicalDeviceFeatures2"));
  }
  calls.extensions = reinterpret_cast<PFN_vkEnumerateDeviceExtensionProperties>(
      getProc(instance, "vkEnumerateDeviceExtensionProperties"));
  if (calls.enumerate == nullptr || calls.properties == nullptr || calls.queueFamilies == nullptr) {
    destroy(instance, nullptr);
    return std::nullopt;
  }

  std::vector<dxvk::Device> devices;
  std::uint32_t count = 0;
  VkResult result = calls.enumerate(instance, &count, nullptr);
  if (result == VK_SUCCESS && count > 0) {
    std::vector<VkPhysicalDevice> handles(count);
    result = calls.enumerate(instance, &count, handles.data());
    if (result == VK_SUCCESS || result == VK_INCOMPLETE) {
      handles.resize(count);
      for (VkPhysicalDevice h : handles) devices.push_back(ReadDevice(calls, h));
    }
  }

  if (teardown == Teardown::Release) {
    destroy(instance, nullptr);
  } else {
    static_cast<void>(loader.release());
  }
  return devices;
}

// The games that Lutris, Heroic and Bottles record, from their files in the XDG folders.
std::vector<dxvk::LauncherGame> LauncherRecords(const dxvk::Environment& env) {
  const std::filesystem::path home = env("HOME").value_or(std::string());
  const auto xdg = [&](const char* name, const char* fallback) {
    const auto value = env(name);
    return value && !value->empty() ? std::filesystem::path(*value) : home / fallback;
  };
  const std::filesystem::path config = xdg("XDG_CONFIG_HOME", ".config");
  const std::filesystem::path data = xdg("XDG_DATA_HOME", ".local/share");
  std::vector<dxvk::LauncherGame> records = dxvk::LutrisGames(config, data);
  for (auto& game : dxvk::HeroicGames(config)) records.push_back(std::move(game));
  for (auto& game : dxvk::BottlesGames(data)) records.push_back(std::move(game));
  return records;
}

// An instance without adapters is still an opened query: its count of 0 fails the enumeration.
std::unique_ptr<AdapterQuery> QueryOf(vulkan::DeviceList devices) {
  if (!devices) return nullptr;
  // The game reads dxvk.conf from its working folder, which is this program's too.
  const dxvk::Environment env = dxvk::ProcessEnvironment();
  std::error_code error;
  dxvk::GameProcess game;
  game.workingFolder = std::filesystem::current_path(error);
  const dxvk::GameExe exe = dxvk::FindGameExe(game.workingFolder, LauncherRecords(env));
  game.exe = exe.name;
  // The DXVK that the game will use: its prefix's d3d9.dll and the rules of its version.
  const dxvk::DxvkChoice dxvk = dxvk::ChooseDxvk(env, game.workingFolder, exe.prefix, exe.launcher);
  game.prefix = dxvk.prefix.path;
  const dxvk::UserConfig loaded = dxvk::LoadUserConfig(env, game, dxvk.rules.rules);
  dxvk::Options options = dxvk::OptionsFrom(loaded.config, env, dxvk.rules.rules);
  std::string note;
  std::vector<std::string> lines = dxvk::DxvkNotes(dxvk);
  for (std::string& line : dxvk::ConfigNotes(loaded)) lines.push_back(std::move(line));
  for (const std::string& line : lines) {
    if (!note.empty()) note += '\n';
    note += line;
  }
  return std::make_unique<VulkanAdapterQuery>(std::move(*devices), std::move(options),
                                              std::move(note));
}

// The child StartAdapterQuery made and the pipe of its answer, until CreateAdapterQuery reads it.
struct QueryProcess {
  pid_t pid = -1;
  int fd = -1;
};
QueryProcess& Started() {
  static QueryProcess process;
  return process;
}

void WriteAll(int fd, std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
}

// How long the answer is awaited: a driver's first start after boot can take seconds; one that
// hangs must not hang the program, which then ends as for no adapter.
constexpr auto kAnswerTimeLimit = std::chrono::seconds(20);

// The answer, or none when the process ended without a whole one (a driver that crashed) or
// gave none in time (a driver that hangs: its process group is killed).
vulkan::DeviceList ReadAnswer(QueryProcess& process) {
  std::vector<std::byte> bytes;
  std::byte buffer[4096];
  const auto deadline = std::chrono::steady_clock::now() + kAnswerTimeLimit;
  bool complete = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready{process.fd, POLLIN, 0};
    const int polled = left.count() > 0 ? ::poll(&ready, 1, static_cast<int>(left.count())) : 0;
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) break;  // in time, or never
    const ssize_t n = ::read(process.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      complete = n == 0;
      break;
    }
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  ::close(process.fd);
  if (!complete) {
    ::kill(-process.pid, SIGKILL);  // the query's group: the child and the grandchild
    bytes.clear();
  }
  while (::waitpid(process.pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  process = {};
  return vulkan::DecodeDevices(bytes);
}

}  // namespace

void StartAdapterQuery() {
  QueryProcess& process = Started();
  if (process.pid > 0) return;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return;
  // The process that reads the devices is a grandchild: the answer's end of file comes when it
  // has written, not when its exit has unmapped the drivers, and the system reaps it. Both
  // children end without this program's exit processing (its buffers and handlers are ours).
  const pid_t pid = ::fork();
  if (pid == 0) {
    // A group of its own, which the grandchild joins: a query that hangs is ended as a whole.
    ::setpgid(0, 0);
    ::close(ends[0]);
    if (::fork() <= 0) {  // the grandchild; or, where it cannot be made, the child itself
      WriteAll(ends[1], vulkan::EncodeDevices(ReadDevices(Teardown::AtExit)));
      ::close(ends[1]);
    }
    ::_exit(0);
  }
  ::close(ends[1]);
  if (pid < 0) {
    ::close(ends[0]);
    return;
  }
  ::setpgid(pid, pid);  // as the child does, whichever of the two runs first
  process = {pid, ends[0]};
}

std::unique_ptr<AdapterQuery> CreateAdapterQuery(std::uint32_t /*sdkVersion*/) {
  QueryProcess& process = Started();
  return QueryOf(process.pid > 0 ? ReadAnswer(process) : ReadDevices(Teardown::Release));
}

}  // namespace vanto::gpu
