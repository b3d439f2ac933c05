// Our client of an MTS-ESP master: the shared library that a master plug-in publishes its
// tuning through, looked up once per process at the first instance's construction and
// unloaded after the last instance goes. Without the library every query answers "no master"
// and nothing else happens.
#pragma once

#include <cstddef>
#include <string>

#include "engine/realtime.h"

namespace korvelin::mts {

// The library's file: the system's fixed place in the shipped plug-in. Defined in its own
// source file (effect/mts_esp_path.cpp), so that a test build of the plug-in can link another
// definition in its place; nothing a host or a user sends can change it.
#if defined(_WIN32)
std::wstring libraryPath();
#else
std::string libraryPath();
#endif

// The functions a client looks up, resolved through the library's handle only; null where the
// library lacks one.
struct Library;

// One per plug-in instance. Construction and destruction: control thread (they load, register,
// deregister and unload). The queries say which thread may make them.
class Client {
public:
    Client();
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Any thread: the library was found and gives a tuning table.
    bool available() const noexcept { return table_ != nullptr; }
    // Audio thread or user-interface thread (one at a time per instance): a master is
    // connected right now. A few reads of shared memory; no lock, allocation or system call.
    bool hasMaster() const noexcept KORVELIN_NONBLOCKING;
    // Audio thread: the master's frequency of a note 0..127, as it stands (a master may be
    // writing it meanwhile). Only while available().
    double frequency(int note) const noexcept KORVELIN_NONBLOCKING { return table_[note & 127]; }
    // User-interface thread: the master's scale name, copied and cut to fit; empty without one.
    void scaleName(char* out, std::size_t size) const;

private:
    const Library* library_ = nullptr;
    const double* table_ = nullptr;
};

}  // namespace korvelin::mts
