// The library's entry: the host calls it with its callback and receives the
// new effect's record, or null when no effect could be created.
#include <new>

#include "effect/vst2/comb_resonator_edit.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/os/module_handle.h"
#endif

extern "C" {

#ifdef _WIN32
// Exported by the module definition file: as "main" only from the 32-bit DLL
// (korvelin.def), as "VSTPluginMain" and "main" from the 64-bit one (korvelin_x64.def).
vst2::AEffect* VST2_CALL VSTPluginMain(vst2::HostCallback host);

// The system calls this when it maps the library; the toolkit loads the bitmap
// resources from the handle recorded here.
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) platform::setModuleHandle(instance);
    return TRUE;
}
#else
__attribute__((visibility("default"))) vst2::AEffect* VSTPluginMain(vst2::HostCallback host);

// Hosts that look for "main" find the same entry; C++ cannot name a function main.
__attribute__((visibility("default"), alias("VSTPluginMain"))) vst2::AEffect* korvelinMainAlias(
    vst2::HostCallback host) __asm__("main");
#endif

vst2::AEffect* VST2_CALL VSTPluginMain(vst2::HostCallback host) {
    if (host == nullptr) return nullptr;
    try {
        if (host(nullptr, vst2::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
        auto* effect = new (std::nothrow) korvelin::CombResonatorEdit(host);
        if (effect == nullptr) return nullptr;
        if (effect->outOfMemory()) {
            delete effect;
            return nullptr;
        }
        return effect->getAeffect();
    } catch (...) {
        // Memory for the programs or the feedback line could not be had.
        return nullptr;
    }
}

}  // extern "C"
