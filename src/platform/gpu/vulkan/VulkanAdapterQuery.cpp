// Linux: the Vulkan loader as the adapter query. One instance; its physical devices in the
// loader's order are the adapters, and each deviceName is the description (what a Direct3D 9
// translation layer on Vulkan reports). The loader is opened at run time, so a machine without
// one simply has no adapter.
#include <dlfcn.h>
#include <vulkan/vulkan.h>

#include <cstring>
#include <vector>

#include "platform/gpu/AdapterQuery.h"

namespace vanto::gpu {

namespace {

constexpr std::int32_t kInvalidCall = static_cast<std::int32_t>(0x8876086Cu);  // D3DERR_INVALIDCALL

struct LoaderCloser {
  void operator()(void* handle) const { dlclose(handle); }
};
using LoaderHandle = std::unique_ptr<void, LoaderCloser>;

// Cuts text to at most max bytes without splitting a UTF-8 sequence.
std::size_t CutOnCharacter(const char* text, std::size_t length, std::size_t max) {
  if (length <= max) return length;
  std::size_t cut = max;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

class VulkanAdapterQuery final : public AdapterQuery {
 public:
  VulkanAdapterQuery(LoaderHandle loader, VkInstance instance, PFN_vkDestroyInstance destroy,
                     std::vector<VkPhysicalDeviceProperties> devices)
      : m_loader(std::move(loader)),
        m_instance(instance),
        m_destroyInstance(destroy),
        m_devices(std::move(devices)) {}

  ~VulkanAdapterQuery() override { m_destroyInstance(m_instance, nullptr); }

  std::uint32_t GetAdapterCount() override { return static_cast<std::uint32_t>(m_devices.size()); }

  std::int32_t GetAdapterIdentifier(std::uint32_t ordinal, std::uint32_t flags,
                                    AdapterIdentifier* record) override {
    if (ordinal >= m_devices.size() || flags != 0 || record == nullptr) return kInvalidCall;
    const VkPhysicalDeviceProperties& p = m_devices[ordinal];
    std::memset(record, 0, sizeof *record);
    const std::size_t length = strnlen(p.deviceName, sizeof p.deviceName);
    const std::size_t kept = CutOnCharacter(p.deviceName, length, sizeof record->Description - 1);
    std::memcpy(record->Description, p.deviceName, kept);
    record->VendorId = p.vendorID;
    record->DeviceId = p.deviceID;
    record->DriverVersion = p.driverVersion;
    return 0;
  }

 private:
  LoaderHandle m_loader;  // kept open while the instance lives; closed last
  VkInstance m_instance;
  PFN_vkDestroyInstance m_destroyInstance;
  std::vector<VkPhysicalDeviceProperties> m_devices;
};

}  // namespace

std::unique_ptr<AdapterQuery> CreateAdapterQuery(std::uint32_t /*sdkVersion*/) {
  LoaderHandle loader(dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL));
  if (!loader) return nullptr;
  auto getProc =
      reinterpret_cast<PFN_vkGetInstanceProcAddr>(dlsym(loader.get(), "vkGetInstanceProcAddr"));
  if (getProc == nullptr) return nullptr;
  auto createInstance =
      reinterpret_cast<PFN_vkCreateInstance>(getProc(nullptr, "vkCreateInstance"));
  if (createInstance == nullptr) return nullptr;

  VkApplicationInfo app{};
  app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  app.pApplicationName = "VantoConfig";
  app.apiVersion = VK_API_VERSION_1_0;
  VkInstanceCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  info.pApplicationInfo = &app;
  VkInstance instance = VK_NULL_HANDLE;
  if (createInstance(&info, nullptr, &instance) != VK_SUCCESS) return nullptr;

  auto destroy = reinterpret_cast<PFN_vkDestroyInstance>(getProc(instance, "vkDestroyInstance"));
  auto enumerate = reinterpret_cast<PFN_vkEnumeratePhysicalDevices>(
      getProc(instance, "vkEnumeratePhysicalDevices"));
  auto properties = reinterpret_cast<PFN_vkGetPhysicalDeviceProperties>(
      getProc(instance, "vkGetPhysicalDeviceProperties"));
  if (destroy == nullptr) return nullptr;
  if (enumerate == nullptr || properties == nullptr) {
    destroy(instance, nullptr);
    return nullptr;
  }

  std::vector<VkPhysicalDeviceProperties> devices;
  std::uint32_t count = 0;
  VkResult result = enumerate(instance, &count, nullptr);
  if (result == VK_SUCCESS && count > 0) {
    std::vector<VkPhysicalDevice> handles(count);
    result = enumerate(instance, &count, handles.data());
    if (result == VK_SUCCESS || result == VK_INCOMPLETE) {
      handles.resize(count);
      for (VkPhysicalDevice h : handles) {
        VkPhysicalDeviceProperties p{};
        properties(h, &p);
        devices.push_back(p);
      }
    }
  }
  // An instance without devices is still an opened query: its count of 0 fails the enumeration.
  return std::make_unique<VulkanAdapterQuery>(std::move(loader), instance, destroy,
                                              std::move(devices));
}

}  // namespace vanto::gpu
