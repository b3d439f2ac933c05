/* Two libraries that are not usable plug-ins: one without an entry function,
   and one whose entry function gives no effect. */
#include <stddef.h>

#if defined(KORVELIN_NULL_EFFECT)
__attribute__((visibility("default"))) void* VSTPluginMain(void* host) {
    (void)host;
    return NULL;
}
#else
__attribute__((visibility("default"))) int korvelinTestNothing(void) { return 0; }
#endif
