// The Windows build's bitmaps: bitmap resources of the library, compiled from
// resources/korvelin.rc, found through the instance handle its load-time hook
// recorded. A program that links the toolkit itself (the tests) has no such
// hook and carries the same resources in its own file.
#include <windows.h>

#include "platform/os/module_handle.h"
#include "platform/vstgui/resources.h"

namespace vstgui {

ResourceData findEmbeddedResource(int id) {
    if (id <= 0 || id > 0xffff) return {};  // resource numbers are 16 bits
    auto* module = static_cast<HMODULE>(platform::moduleHandle());
    if (module == nullptr) module = ::GetModuleHandleA(nullptr);
    HRSRC found = ::FindResourceA(module, MAKEINTRESOURCEA(id), RT_BITMAP);
    if (found == nullptr) return {};
    HGLOBAL loaded = ::LoadResource(module, found);
    const void* bytes = loaded != nullptr ? ::LockResource(loaded) : nullptr;
    const DWORD size = ::SizeofResource(module, found);
    if (bytes == nullptr || size == 0) return {};
    // Resource memory lives as long as the module: nothing to free.
    return {static_cast<const unsigned char*>(bytes), size, true};
}

}  // namespace vstgui
