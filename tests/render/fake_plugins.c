/* Libraries that are not usable plug-ins: one without an entry function, one
   whose entry function gives no effect, one whose entry function crashes, one
   whose entry function never returns, one whose entry function ends its
   process, and one whose entry function leaves a child process behind (its
   number written to the file $KORVELIN_TEST_CHILD_FILE) and gives no effect. */
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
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
#elif defined(KORVELIN_EXITING_ENTRY)
__attribute__((visibility("default"))) void* VSTPluginMain(void* host) {
    (void)host;
    _exit(0);
}
#elif defined(KORVELIN_FORKING_ENTRY)
__attribute__((visibility("default"))) void* VSTPluginMain(void* host) {
    (void)host;
    const pid_t child = fork();
    if (child == 0) {
        for (;;) pause(); /* holds every descriptor the entry had, the answer pipe among them */
    }
    const char* path = getenv("KORVELIN_TEST_CHILD_FILE");
    FILE* file = path != NULL ? fopen(path, "w") : NULL;
    if (file != NULL) {
        fprintf(file, "%d\n", (int)child);
        fclose(file);
    }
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
