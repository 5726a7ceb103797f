/* A Vulkan driver that never answers: the loader's first call into it sleeps for good, as a
   driver that hangs on a broken device does. For the test that the adapter query is given up. */
#include <unistd.h>

__attribute__((visibility("default"))) int vk_icdNegotiateLoaderICDInterfaceVersion(
    unsigned* version) {
  (void)version;
  for (;;) pause();
  return 0;
}

__attribute__((visibility("default"))) void* vk_icdGetInstanceProcAddr(void* instance,
                                                                       const char* name) {
  (void)instance;
  (void)name;
  for (;;) pause();
  return 0;
}
