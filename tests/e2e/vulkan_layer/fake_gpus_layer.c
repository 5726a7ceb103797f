/* A Vulkan instance layer for the end-to-end tests only: it makes the machine's devices (in
 * practice lavapipe, once per ICD file) look like other GPUs, so that the real program shows the
 * list DXVK would make on a machine with those GPUs. Enabled through VK_LAYER_PATH and
 * VK_INSTANCE_LAYERS=VK_LAYER_VANTO_fake_gpus; never installed.
 *
 * VANTO_FAKE_GPUS describes the devices in the loader's order, ';' between devices, each
 * "type,vendor,driver,uuid,name": type is discrete, integrated, virtual, cpu or other; vendor and
 * uuid (the UUID's last byte) in hex, driver a VkDriverId in decimal. An empty field, or a
 * device beyond the list, keeps what the driver says. One instance at a time, no device
 * creation: what the adapter list needs, nothing more. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vulkan/vk_layer.h>
#include <vulkan/vulkan.h>

#define EXPORT __attribute__((visibility("default")))

static PFN_vkGetInstanceProcAddr next_gipa;
static VkInstance layer_instance;
/* The next layer's entry points, taken while the instance is created: looked up later through
 * the instance, they would be the top of the chain again. */
static PFN_vkEnumeratePhysicalDevices next_enumerate;
static PFN_vkGetPhysicalDeviceProperties next_properties;
static PFN_vkGetPhysicalDeviceProperties2 next_properties2;
static PFN_vkGetPhysicalDeviceProperties2 next_properties2_khr;

/* The fields of device index (from 0) in VANTO_FAKE_GPUS; 0 when the list has none for it. */
static int fake_fields(unsigned index, char fields[5][256]) {
  const char* spec = getenv("VANTO_FAKE_GPUS");
  if (spec == NULL) return 0;
  for (unsigned i = 0; i < index; ++i) {
    spec = strchr(spec, ';');
    if (spec == NULL) return 0;
    ++spec;
  }
  memset(fields, 0, 5 * 256);
  for (int f = 0; f < 5 && *spec != '\0' && *spec != ';'; ++f) {
    size_t n = strcspn(spec, f < 4 ? ",;" : ";");
    if (n > 255) n = 255;
    memcpy(fields[f], spec, n);
    spec += n;
    if (*spec == ',') ++spec;
  }
  return 1;
}

static int device_index(VkPhysicalDevice device) {
  PFN_vkEnumeratePhysicalDevices enumerate = next_enumerate;
  uint32_t count = 0;
  if (enumerate == NULL || enumerate(layer_instance, &count, NULL) != VK_SUCCESS || count == 0 ||
      count > 64)
    return -1;
  VkPhysicalDevice handles[64];
  if (enumerate(layer_instance, &count, handles) < 0) return -1;
  for (uint32_t i = 0; i < count; ++i) {
    if (handles[i] == device) return (int)i;
  }
  return -1;
}

static void rewrite(VkPhysicalDevice device, VkPhysicalDeviceProperties* p, void* chain) {
  /* VANTO_FAKE_GPUS_CRASH: a driver that crashes while its devices are read. */
  if (getenv("VANTO_FAKE_GPUS_CRASH") != NULL) abort();
  char fields[5][256];
  const int index = device_index(device);
  if (index < 0 || !fake_fields((unsigned)index, fields)) return;
  if (fields[0][0] != '\0') {
    static const char* const kTypes[] = {"other", "integrated", "discrete", "virtual", "cpu"};
    for (int t = 0; t < 5; ++t) {
      if (strcmp(fields[0], kTypes[t]) == 0) p->deviceType = (VkPhysicalDeviceType)t;
    }
  }
  if (fields[1][0] != '\0') p->vendorID = (uint32_t)strtoul(fields[1], NULL, 16);
  if (fields[4][0] != '\0') snprintf(p->deviceName, sizeof p->deviceName, "%s", fields[4]);
  for (VkBaseOutStructure* s = chain; s != NULL; s = s->pNext) {
    if (s->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES && fields[2][0] != '\0') {
      ((VkPhysicalDeviceDriverProperties*)s)->driverID = (VkDriverId)strtoul(fields[2], NULL, 10);
    }
    if (s->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ID_PROPERTIES && fields[3][0] != '\0') {
      ((VkPhysicalDeviceIDProperties*)s)->deviceUUID[VK_UUID_SIZE - 1] =
          (uint8_t)strtoul(fields[3], NULL, 16);
    }
  }
}

static VKAPI_ATTR void VKAPI_CALL GetProperties(VkPhysicalDevice device,
                                                VkPhysicalDeviceProperties* p) {
  next_properties(device, p);
  rewrite(device, p, NULL);
}

static VKAPI_ATTR void VKAPI_CALL GetProperties2(VkPhysicalDevice device,
                                                 VkPhysicalDeviceProperties2* p) {
  next_properties2(device, p);
  rewrite(device, &p->properties, p->pNext);
}

static VKAPI_ATTR void VKAPI_CALL GetProperties2KHR(VkPhysicalDevice device,
                                                    VkPhysicalDeviceProperties2* p) {
  next_properties2_khr(device, p);
  rewrite(device, &p->properties, p->pNext);
}

static VKAPI_ATTR VkResult VKAPI_CALL CreateInstance(const VkInstanceCreateInfo* info,
                                                     const VkAllocationCallbacks* allocator,
                                                     VkInstance* instance) {
  VkLayerInstanceCreateInfo* link = (VkLayerInstanceCreateInfo*)info->pNext;
  while (link != NULL && !(link->sType == VK_STRUCTURE_TYPE_LOADER_INSTANCE_CREATE_INFO &&
                           link->function == VK_LAYER_LINK_INFO)) {
    link = (VkLayerInstanceCreateInfo*)link->pNext;
  }
  if (link == NULL) return VK_ERROR_INITIALIZATION_FAILED;
  next_gipa = link->u.pLayerInfo->pfnNextGetInstanceProcAddr;
  link->u.pLayerInfo = link->u.pLayerInfo->pNext;
  PFN_vkCreateInstance create = (PFN_vkCreateInstance)next_gipa(NULL, "vkCreateInstance");
  const VkResult result = create(info, allocator, instance);
  if (result != VK_SUCCESS) return result;
  layer_instance = *instance;
  next_enumerate =
      (PFN_vkEnumeratePhysicalDevices)next_gipa(*instance, "vkEnumeratePhysicalDevices");
  next_properties =
      (PFN_vkGetPhysicalDeviceProperties)next_gipa(*instance, "vkGetPhysicalDeviceProperties");
  next_properties2 =
      (PFN_vkGetPhysicalDeviceProperties2)next_gipa(*instance, "vkGetPhysicalDeviceProperties2");
  next_properties2_khr =
      (PFN_vkGetPhysicalDeviceProperties2)next_gipa(*instance, "vkGetPhysicalDeviceProperties2KHR");
  return result;
}

static VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL GetInstanceProcAddr(VkInstance instance,
                                                                    const char* name) {
  if (strcmp(name, "vkCreateInstance") == 0) return (PFN_vkVoidFunction)CreateInstance;
  if (strcmp(name, "vkGetInstanceProcAddr") == 0) return (PFN_vkVoidFunction)GetInstanceProcAddr;
  if (strcmp(name, "vkGetPhysicalDeviceProperties") == 0) return (PFN_vkVoidFunction)GetProperties;
  if (strcmp(name, "vkGetPhysicalDeviceProperties2") == 0 && next_properties2 != NULL) {
    return (PFN_vkVoidFunction)GetProperties2;
  }
  if (strcmp(name, "vkGetPhysicalDeviceProperties2KHR") == 0 && next_properties2_khr != NULL) {
    return (PFN_vkVoidFunction)GetProperties2KHR;
  }
  return next_gipa != NULL ? next_gipa(instance, name) : NULL;
}

EXPORT VKAPI_ATTR VkResult VKAPI_CALL
vkNegotiateLoaderLayerInterfaceVersion(VkNegotiateLayerInterface* request) {
  if (request->loaderLayerInterfaceVersion > 2) request->loaderLayerInterfaceVersion = 2;
  request->pfnGetInstanceProcAddr = GetInstanceProcAddr;
  request->pfnGetDeviceProcAddr = NULL;
  request->pfnGetPhysicalDeviceProcAddr = NULL;
  return VK_SUCCESS;
}
