/* Libraries that are not usable plug-ins: one without an entry function, one
   whose entry function gives no effect, one whose entry function crashes and
   one whose entry function never returns. */
#include <stddef.h>
#include <unistd.h>

#if defined(KORVELIN_CRASHING_ENTRY)
__attribute__((visibility("default"))) void* VSTPluginMain(void* host) {
    (void)host;
    volatile int* nowhere = NULL;
    *nowhere = 1;
    return NULL;
}
#elif defined(KORVELIN_HANGING_ENTRY)
__attribute__((visibility("default"))) void* VSTPluginMain(void* host) {
    (void)host;
    for (;;) pause();
    return NULL;
}
#elif defined(KORVELIN_NULL_EFFECT)
__attribute__((visibility("default"))) void* VSTPluginMain(void* host) {
    (void)host;
    return NULL;
}
#else
__attribute__((visibility("default"))) int korvelinTestNothing(void) { return 0; }
#endif
