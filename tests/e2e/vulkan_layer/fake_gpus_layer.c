/* A Vulkan instance layer for the end-to-end tests only: it makes the machine's devices (in
 * practice lavapipe, once per ICD file) look like other GPUs, so that the real program shows the
 * list DXVK would make on a machine with those GPUs. Enabled through VK_LAYER_PATH and
 * VK_INSTANCE_LAYERS=VK_LAYER_VANTO_fake_gpus; never installed.
 *
 * VANTO_FAKE_GPUS describes the devices in the loader's order, ';' between devices, each
 * "type,vendor,driver,uuid,name": type is discrete, integrated, virtual, cpu or other; vendor and
 * uuid (the UUID's last byte) in hex, driver a VkDriverId in decimal. An empty field, or a
 * device beyond the list, keeps what the driver says. The driver id and the UUID are rewritten
 * in every structure that carries them (VkPhysicalDeviceDriverProperties and
 * VkPhysicalDeviceVulkan12Properties, VkPhysicalDeviceIDProperties and
 * VkPhysicalDeviceVulkan11Properties), as DXVK reads the Vulkan 1.1 and 1.2 ones.
 *
 * VANTO_FAKE_GPUS_FEATURES, ';' between devices in the same order, gives each device ','-separated
 * words: "all" makes every feature of every structure that vkGetPhysicalDeviceFeatures2 fills
 * VK_TRUE, lists the device extensions that DXVK v3.0 requires (kRequiredExtensions) and raises
 * maxPushConstantsSize to 256, so that lavapipe passes DXVK v3.0's compatibility test;
 * "nocompute" takes the compute bit from the queue families that have graphics; "push128" sets
 * maxPushConstantsSize to 128. One instance at a time, no device creation: what the adapter list
 * needs, nothing more. */
#include <stddef.h>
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
static PFN_vkGetPhysicalDeviceFeatures2 next_features2;
static PFN_vkGetPhysicalDeviceFeatures2 next_features2_khr;
static PFN_vkGetPhysicalDeviceFeatures next_features;
static PFN_vkEnumerateDeviceExtensionProperties next_extensions;
static PFN_vkGetPhysicalDeviceQueueFamilyProperties next_queues;
static PFN_vkGetPhysicalDeviceQueueFamilyProperties2 next_queues2;

/* The device extensions of DXVK v3.0's required features (dxvk_device_info.cpp). */
static const char* const kRequiredExtensions[] = {
    "VK_EXT_depth_clip_enable", "VK_EXT_robustness2",  "VK_KHR_load_store_op_none",
    "VK_KHR_maintenance5",      "VK_KHR_maintenance6", "VK_KHR_pipeline_library",
    "VK_KHR_swapchain",
};
#define REQUIRED_EXTENSIONS (sizeof kRequiredExtensions / sizeof kRequiredExtensions[0])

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

/* Whether device index's words in VANTO_FAKE_GPUS_FEATURES include word. */
static int has_word(int index, const char* word) {
  const char* spec = getenv("VANTO_FAKE_GPUS_FEATURES");
  if (spec == NULL || index < 0) return 0;
  for (int i = 0; i < index; ++i) {
    spec = strchr(spec, ';');
    if (spec == NULL) return 0;
    ++spec;
  }
  const size_t length = strcspn(spec, ";");
  const size_t wanted = strlen(word);
  for (size_t at = 0; at < length;) {
    const size_t n = strcspn(spec + at, ",;");
    if (n == wanted && strncmp(spec + at, word, n) == 0) return 1;
    at += n + 1;
  }
  return 0;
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
  if (has_word(index, "all")) p->limits.maxPushConstantsSize = 256;
  if (has_word(index, "push128")) p->limits.maxPushConstantsSize = 128;
  const int driver = fields[2][0] != '\0';
  const int uuid = fields[3][0] != '\0';
  const VkDriverId driverId = (VkDriverId)strtoul(fields[2], NULL, 10);
  const uint8_t uuidTag = (uint8_t)strtoul(fields[3], NULL, 16);
  for (VkBaseOutStructure* s = chain; s != NULL; s = s->pNext) {
    switch (s->sType) {
      case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES:
        if (driver) ((VkPhysicalDeviceDriverProperties*)s)->driverID = driverId;
        break;
      case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_PROPERTIES:
        if (driver) ((VkPhysicalDeviceVulkan12Properties*)s)->driverID = driverId;
        break;
      case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ID_PROPERTIES:
        if (uuid) ((VkPhysicalDeviceIDProperties*)s)->deviceUUID[VK_UUID_SIZE - 1] = uuidTag;
        break;
      case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_PROPERTIES:
        if (uuid) ((VkPhysicalDeviceVulkan11Properties*)s)->deviceUUID[VK_UUID_SIZE - 1] = uuidTag;
        break;
      default:
        break;
    }
  }
}

/* Every VkBool32 of a features structure, after its sType and pNext: those structures hold
 * nothing else. The size of each is known for the core ones; an extension's structure is taken
 * up to the next structure's header, at most 64 features. */
static void all_features(VkBaseOutStructure* s) {
  size_t size = 0;
  switch (s->sType) {
    case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2:
      size = sizeof(VkPhysicalDeviceFeatures2);
      break;
    case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES:
      size = sizeof(VkPhysicalDeviceVulkan11Features);
      break;
    case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES:
      size = sizeof(VkPhysicalDeviceVulkan12Features);
      break;
    case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES:
      size = sizeof(VkPhysicalDeviceVulkan13Features);
      break;
    case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DEPTH_CLIP_ENABLE_FEATURES_EXT:
      size = sizeof(VkPhysicalDeviceDepthClipEnableFeaturesEXT);
      break;
    case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ROBUSTNESS_2_FEATURES_EXT:
      size = sizeof(VkPhysicalDeviceRobustness2FeaturesEXT);
      break;
    default:
      /* VkPhysicalDeviceMaintenance5/6FeaturesKHR (newer than these headers): one VkBool32. */
      if (s->sType == (VkStructureType)1000470000 || s->sType == (VkStructureType)1000545000) {
        size = sizeof(VkBaseOutStructure) + sizeof(VkBool32);
      }
      break;
  }
  size_t offset = sizeof(VkBaseOutStructure);
  if (s->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2) {
    offset = offsetof(VkPhysicalDeviceFeatures2, features);
  }
  for (; offset + sizeof(VkBool32) <= size; offset += sizeof(VkBool32)) {
    *(VkBool32*)((char*)s + offset) = VK_TRUE;
  }
}

static void rewrite_features(VkPhysicalDevice device, VkBaseOutStructure* chain) {
  if (!has_word(device_index(device), "all")) return;
  for (VkBaseOutStructure* s = chain; s != NULL; s = s->pNext) all_features(s);
}

static VKAPI_ATTR void VKAPI_CALL GetFeatures(VkPhysicalDevice device,
                                              VkPhysicalDeviceFeatures* features) {
  next_features(device, features);
  if (!has_word(device_index(device), "all")) return;
  for (size_t i = 0; i < sizeof *features / sizeof(VkBool32); ++i) ((VkBool32*)features)[i] = 1;
}

static VKAPI_ATTR void VKAPI_CALL GetFeatures2(VkPhysicalDevice device,
                                               VkPhysicalDeviceFeatures2* features) {
  next_features2(device, features);
  rewrite_features(device, (VkBaseOutStructure*)features);
}

static VKAPI_ATTR void VKAPI_CALL GetFeatures2KHR(VkPhysicalDevice device,
                                                  VkPhysicalDeviceFeatures2* features) {
  next_features2_khr(device, features);
  rewrite_features(device, (VkBaseOutStructure*)features);
}

/* The driver's extensions, and with "all" those of kRequiredExtensions that it lacks. */
static VKAPI_ATTR VkResult VKAPI_CALL EnumerateExtensions(VkPhysicalDevice device,
                                                          const char* layer, uint32_t* count,
                                                          VkExtensionProperties* out) {
  if (layer != NULL || !has_word(device_index(device), "all")) {
    return next_extensions(device, layer, count, out);
  }
  uint32_t own = 0;
  VkResult result = next_extensions(device, NULL, &own, NULL);
  if (result != VK_SUCCESS) return result;
  VkExtensionProperties* list = calloc(own + REQUIRED_EXTENSIONS, sizeof *list);
  if (list == NULL) return VK_ERROR_OUT_OF_HOST_MEMORY;
  result = next_extensions(device, NULL, &own, list);
  if (result < 0) {
    free(list);
    return result;
  }
  uint32_t total = own;
  for (size_t r = 0; r < REQUIRED_EXTENSIONS; ++r) {
    int present = 0;
    for (uint32_t i = 0; i < own; ++i)
      present |= strcmp(list[i].extensionName, kRequiredExtensions[r]) == 0;
    if (present) continue;
    snprintf(list[total].extensionName, sizeof list[total].extensionName, "%s",
             kRequiredExtensions[r]);
    list[total++].specVersion = 1;
  }
  if (out == NULL) {
    *count = total;
    result = VK_SUCCESS;
  } else {
    const uint32_t n = *count < total ? *count : total;
    memcpy(out, list, n * sizeof *list);
    result = n < total ? VK_INCOMPLETE : VK_SUCCESS;
    *count = n;
  }
  free(list);
  return result;
}

static void no_compute(VkQueueFamilyProperties* family) {
  if ((family->queueFlags & VK_QUEUE_GRAPHICS_BIT) != 0) {
    family->queueFlags &= ~(VkQueueFlags)VK_QUEUE_COMPUTE_BIT;
  }
}

static VKAPI_ATTR void VKAPI_CALL GetQueues(VkPhysicalDevice device, uint32_t* count,
                                            VkQueueFamilyProperties* families) {
  next_queues(device, count, families);
  if (families == NULL || !has_word(device_index(device), "nocompute")) return;
  for (uint32_t i = 0; i < *count; ++i) no_compute(&families[i]);
}

static VKAPI_ATTR void VKAPI_CALL GetQueues2(VkPhysicalDevice device, uint32_t* count,
                                             VkQueueFamilyProperties2* families) {
  next_queues2(device, count, families);
  if (families == NULL || !has_word(device_index(device), "nocompute")) return;
  for (uint32_t i = 0; i < *count; ++i) no_compute(&families[i].queueFamilyProperties);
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
  next_features =
      (PFN_vkGetPhysicalDeviceFeatures)next_gipa(*instance, "vkGetPhysicalDeviceFeatures");
  next_features2 =
      (PFN_vkGetPhysicalDeviceFeatures2)next_gipa(*instance, "vkGetPhysicalDeviceFeatures2");
  next_features2_khr =
      (PFN_vkGetPhysicalDeviceFeatures2)next_gipa(*instance, "vkGetPhysicalDeviceFeatures2KHR");
  next_extensions = (PFN_vkEnumerateDeviceExtensionProperties)next_gipa(
      *instance, "vkEnumerateDeviceExtensionProperties");
  next_queues = (PFN_vkGetPhysicalDeviceQueueFamilyProperties)next_gipa(
      *instance, "vkGetPhysicalDeviceQueueFamilyProperties");
  next_queues2 = (PFN_vkGetPhysicalDeviceQueueFamilyProperties2)next_gipa(
      *instance, "vkGetPhysicalDeviceQueueFamilyProperties2");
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
#define WRAP(call, wrapper, next) \
  if (strcmp(name, call) == 0 && next != NULL) return (PFN_vkVoidFunction)wrapper
  WRAP("vkGetPhysicalDeviceFeatures", GetFeatures, next_features);
  WRAP("vkGetPhysicalDeviceFeatures2", GetFeatures2, next_features2);
  WRAP("vkGetPhysicalDeviceFeatures2KHR", GetFeatures2KHR, next_features2_khr);
  WRAP("vkEnumerateDeviceExtensionProperties", EnumerateExtensions, next_extensions);
  WRAP("vkGetPhysicalDeviceQueueFamilyProperties", GetQueues, next_queues);
  WRAP("vkGetPhysicalDeviceQueueFamilyProperties2", GetQueues2, next_queues2);
#undef WRAP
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
