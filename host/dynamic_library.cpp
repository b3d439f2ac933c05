/*
 * Wraps the platform's loader calls behind three helpers with one signature per platform,
 * mapBinary, findSymbol and unmapBinary, so that the class below needs no platform branches. The
 * class owns one handle, where null means empty: lookups then return null and release does
 * nothing. Function addresses taken from the library are valid only while it stays mapped.
 */
#include "host/dynamic_library.h"

#include <cstring>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace korvelin::host {

namespace {

#ifdef _WIN32
std::string lastErrorText() {
    // Read first, since a later system call may overwrite the thread's last error.
    const DWORD code = ::GetLastError();
    char* text = nullptr;
    // With ALLOCATE_BUFFER the function allocates the text and stores its address in `text`, hence
    // the cast of a pointer to a pointer; LocalFree below releases it.
    const DWORD length = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string result =
        length > 0 && text != nullptr ? std::string(text, length) : "error " + std::to_string(code);
    if (text != nullptr) ::LocalFree(text);
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r')) result.pop_back();
    return result;
}

void* mapBinary(const std::string& path, std::string* why) {
    HMODULE module = ::LoadLibraryA(path.c_str());
    if (module == nullptr) *why = lastErrorText();
    return reinterpret_cast<void*>(module);
}

void* findSymbol(void* handle, const char* name) {
    FARPROC address = ::GetProcAddress(static_cast<HMODULE>(handle), name);
    void* result = nullptr;
    static_assert(sizeof(address) == sizeof(result));
    // Copies the bits because a function pointer does not convert to void* by static_cast; the
    // assert keeps the sizes equal.
    std::memcpy(&result, &address, sizeof result);
    return result;
}

void unmapBinary(void* handle) { ::FreeLibrary(static_cast<HMODULE>(handle)); }
#else
void* mapBinary(const std::string& path, std::string* why) {
    // RTLD_NOW makes unresolved functions fail here instead of at their first call; RTLD_LOCAL
    // keeps the binary's symbols from resolving those of libraries loaded later.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* text = ::dlerror();
        *why = text != nullptr ? text : "unknown error";
    }
    return handle;
}

void* findSymbol(void* handle, const char* name) { return ::dlsym(handle, name); }

void unmapBinary(void* handle) { ::dlclose(handle); }
#endif

}  // namespace

DynamicLibrary::DynamicLibrary(const std::string& path, std::string* error) {
    std::string why;
    handle_ = mapBinary(path, &why);
    // *error is written only on failure, so a caller's earlier text survives a successful load.
    if (handle_ == nullptr && error != nullptr) *error = "cannot load " + path + ": " + why;
}

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
    // Without this check a self-move would unmap the binary and leave the library empty.
    if (this != &other) {
        release();
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

DynamicLibrary::~DynamicLibrary() { release(); }

void* DynamicLibrary::symbol(const char* name) const {
    return handle_ != nullptr ? findSymbol(handle_, name) : nullptr;
}

void DynamicLibrary::release() noexcept {
    if (handle_ != nullptr) unmapBinary(handle_);
    // Cleared so that a second release cannot unmap the handle twice.
    handle_ = nullptr;
}

vst2::EntryProc DynamicLibrary::entry() const {
    if (handle_ == nullptr) return nullptr;
    void* address = findSymbol(handle_, "VSTPluginMain");
    if (address == nullptr) address = findSymbol(handle_, "main");
    vst2::EntryProc function = nullptr;
    static_assert(sizeof(function) == sizeof(address));
    std::memcpy(&function, &address, sizeof function);
    return function;
}

}  // namespace korvelin::host
