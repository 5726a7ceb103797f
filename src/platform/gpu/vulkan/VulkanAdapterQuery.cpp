// Linux: the adapters that the game will see under Wine or Proton with DXVK, from the Vulkan
// loader's devices (DxvkAdapters.h holds the rules). One instance, Vulkan 1.1 where the loader
// has it, so that each device's driver and UUID are read as DXVK reads them. The loader is opened
// at run time, so a machine without one simply has no adapter.
#include <dlfcn.h>
#include <vulkan/vulkan.h>

#include <cstring>
#include <filesystem>
#include <future>
#include <system_error>
#include <vector>

#include "platform/gpu/AdapterQuery.h"
#include "platform/gpu/vulkan/DxvkAdapters.h"
#include "platform/gpu/vulkan/DxvkConfig.h"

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
  VulkanAdapterQuery(LoaderHandle loader, VkInstance instance, PFN_vkDestroyInstance destroy,
                     std::vector<dxvk::Device> devices, dxvk::Options options)
      : m_loader(std::move(loader)),
        m_instance(instance),
        m_destroyInstance(destroy),
        m_devices(std::move(devices)),
        m_options(std::move(options)) {}

  ~VulkanAdapterQuery() override { m_destroyInstance(m_instance, nullptr); }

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
    m_listed = true;
  }

  LoaderHandle m_loader;  // kept open while the instance lives; closed last
  VkInstance m_instance;
  PFN_vkDestroyInstance m_destroyInstance;
  std::vector<dxvk::Device> m_devices;  // in the loader's order
  dxvk::Options m_options;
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
};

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

  std::uint32_t families = 0;
  calls.queueFamilies(handle, &families, nullptr);
  std::vector<VkQueueFamilyProperties> queues(families);
  calls.queueFamilies(handle, &families, queues.data());
  queues.resize(families);
  for (const VkQueueFamilyProperties& family : queues) {
    if ((family.queueFlags & VK_QUEUE_GRAPHICS_BIT) != 0 && family.queueCount > 0) {
      device.hasGraphicsQueue = true;
    }
  }
  return device;
}

std::unique_ptr<AdapterQuery> OpenQuery() {
  LoaderHandle loader(dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL));
  if (!loader) return nullptr;
  auto getProc =
      reinterpret_cast<PFN_vkGetInstanceProcAddr>(dlsym(loader.get(), "vkGetInstanceProcAddr"));
  if (getProc == nullptr) return nullptr;
  auto createInstance =
      reinterpret_cast<PFN_vkCreateInstance>(getProc(nullptr, "vkCreateInstance"));
  if (createInstance == nullptr) return nullptr;

  // A 1.0 loader has no vkEnumerateInstanceVersion and takes only a 1.0 instance.
  std::uint32_t loaderVersion = VK_API_VERSION_1_0;
  if (auto version = reinterpret_cast<PFN_vkEnumerateInstanceVersion>(
          getProc(nullptr, "vkEnumerateInstanceVersion"));
      version != nullptr && version(&loaderVersion) != VK_SUCCESS) {
    loaderVersion = VK_API_VERSION_1_0;
  }
  const bool version11 = loaderVersion >= VK_API_VERSION_1_1;

  VkApplicationInfo app{};
  app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  app.pApplicationName = "VantoConfig";
  app.apiVersion = version11 ? VK_API_VERSION_1_1 : VK_API_VERSION_1_0;
  VkInstanceCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  info.pApplicationInfo = &app;
  VkInstance instance = VK_NULL_HANDLE;
  if (createInstance(&info, nullptr, &instance) != VK_SUCCESS) return nullptr;

  auto destroy = reinterpret_cast<PFN_vkDestroyInstance>(getProc(instance, "vkDestroyInstance"));
  if (destroy == nullptr) return nullptr;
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
  if (calls.enumerate == nullptr || calls.properties == nullptr || calls.queueFamilies == nullptr) {
    destroy(instance, nullptr);
    return nullptr;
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

  // The game reads dxvk.conf from its working folder, which is this program's too.
  const dxvk::Environment env = dxvk::ProcessEnvironment();
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::current_path(error);
  dxvk::Options options = dxvk::OptionsFrom(dxvk::LoadUserConfig(env, folder), env);

  // An instance without adapters is still an opened query: its count of 0 fails the enumeration.
  return std::make_unique<VulkanAdapterQuery>(std::move(loader), instance, destroy,
                                              std::move(devices), std::move(options));
}

// The query StartAdapterQuery opens, until CreateAdapterQuery takes it.
std::future<std::unique_ptr<AdapterQuery>>& EarlyQuery() {
  static std::future<std::unique_ptr<AdapterQuery>> query;
  return query;
}

}  // namespace

void StartAdapterQuery() {
  if (!EarlyQuery().valid()) EarlyQuery() = std::async(std::launch::async, &OpenQuery);
}

std::unique_ptr<AdapterQuery> CreateAdapterQuery(std::uint32_t /*sdkVersion*/) {
  if (EarlyQuery().valid()) return EarlyQuery().get();
  return OpenQuery();
}

}  // namespace vanto::gpu
