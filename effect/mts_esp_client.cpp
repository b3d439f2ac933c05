// The client's side of the MTS-ESP library. Each symbol is optional: a missing one disables
// what it gives. Our names differ from the library's on purpose, and the library's are only
// ever resolved through its handle.
#include "effect/mts_esp_client.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace korvelin::mts {

// Queries the audio thread makes are typed as non-blocking: what the library does there is a
// few reads of memory the master writes.
using VoidFunction = void (*)();
using BoolFunction = bool (*)() KORVELIN_NONBLOCKING;
using TableFunction = const double* (*)();
using NameFunction = const char* (*)();

struct Library {
    void* handle = nullptr;
    VoidFunction registerClient = nullptr;
    VoidFunction deregisterClient = nullptr;
    BoolFunction hasMaster = nullptr;
    NameFunction scaleName = nullptr;
    // Fetched once, right after loading; valid while the library stays loaded.
    const double* table = nullptr;
};

namespace {

// The process's one copy of the library, shared by every instance.
std::mutex libraryMutex;
Library library;      // guarded by libraryMutex while instances come and go
int users = 0;        // instances holding the library
bool looked = false;  // the library was looked up once already and was not there

void* openLibrary() {
#if defined(_WIN32)
    const std::wstring path = libraryPath();
    if (path.empty()) return nullptr;
    return reinterpret_cast<void*>(::LoadLibraryW(path.c_str()));
#else
    const std::string path = libraryPath();
    if (path.empty()) return nullptr;
    return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
}

void closeLibrary(void* handle) {
#if defined(_WIN32)
    ::FreeLibrary(reinterpret_cast<HMODULE>(handle));
#else
    ::dlclose(handle);
#endif
}

template <typename Function>
Function symbol(void* handle, const char* name) {
#if defined(_WIN32)
    return reinterpret_cast<Function>(
        reinterpret_cast<void*>(::GetProcAddress(reinterpret_cast<HMODULE>(handle), name)));
#else
    return reinterpret_cast<Function>(::dlsym(handle, name));
#endif
}

const Library* acquire() {
    std::lock_guard<std::mutex> lock(libraryMutex);
    if (users > 0) {
        ++users;
        return &library;
    }
    if (looked) return nullptr;
    void* handle = openLibrary();
    if (handle == nullptr) {
        // Absent: not looked for again by later instances of this process.
        looked = true;
        return nullptr;
    }
    library = Library{};
    library.handle = handle;
    library.registerClient = symbol<VoidFunction>(handle, "MTS_RegisterClient");
    library.deregisterClient = symbol<VoidFunction>(handle, "MTS_DeregisterClient");
    library.hasMaster = symbol<BoolFunction>(handle, "MTS_HasMaster");
    library.scaleName = symbol<NameFunction>(handle, "MTS_GetScaleName");
    if (const auto table = symbol<TableFunction>(handle, "MTS_GetTuningTable")) {
        library.table = table();
    }
    users = 1;
    return &library;
}

void release() {
    std::lock_guard<std::mutex> lock(libraryMutex);
    if (users == 0 || --users > 0) return;
    closeLibrary(library.handle);
    library = Library{};
}

}  // namespace

Client::Client() : library_(acquire()) {
    if (library_ == nullptr) return;
    if (library_->registerClient != nullptr) library_->registerClient();
    // Without a table or a way to ask for a master there is nothing to follow.
    if (library_->hasMaster != nullptr) table_ = library_->table;
}

Client::~Client() {
    if (library_ == nullptr) return;
    if (library_->deregisterClient != nullptr) library_->deregisterClient();
    release();
}

bool Client::hasMaster() const noexcept { return table_ != nullptr && library_->hasMaster(); }

void Client::scaleName(char* out, std::size_t size) const {
    if (size == 0) return;
    out[0] = '\0';
    if (library_ == nullptr || library_->scaleName == nullptr) return;
    const char* name = library_->scaleName();
    if (name == nullptr) return;
    // The master writes at most 1023 bytes and a zero; read no further than that.
    const std::size_t n = ::strnlen(name, 1023);
    std::snprintf(out, size, "%.*s", static_cast<int>(n), name);
}

}  // namespace korvelin::mts
