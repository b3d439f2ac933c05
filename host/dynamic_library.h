// A plug-in binary mapped into this process: dlopen on Linux, LoadLibraryA on
// Windows, with the lookup of its entry function.
#pragma once

#include <string>

#include "platform/vst2/vst2_abi.h"

namespace korvelin::host {

class DynamicLibrary {
public:
    DynamicLibrary() = default;
    // Maps the binary at `path`; on failure the library is empty and *error says why.
    DynamicLibrary(const std::string& path, std::string* error);
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    ~DynamicLibrary();  // unmaps the binary

    bool loaded() const { return handle_ != nullptr; }
    // The system's handle (dlopen's, or the module's on Windows), for entries that take it.
    void* handle() const { return handle_; }

    // The VST 2 entry: "VSTPluginMain" as newer hosts try first, then "main".
    // Null when the binary has neither.
    vst2::EntryProc entry() const;
    // Any exported symbol by name (a function or a data object); null when absent.
    void* symbol(const char* name) const;

private:
    void release() noexcept;

    void* handle_ = nullptr;
};

}  // namespace korvelin::host
