// The stand-in master, loaded by a test beside the plug-in that loads it too: the same file,
// so both reach the one master in it. The test plays the master through it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace korvelin::testing {

class StandInMaster {
public:
    StandInMaster() {
#if defined(_WIN32)
        handle_ = reinterpret_cast<void*>(::LoadLibraryA(KORVELIN_STAND_IN));
#else
        handle_ = ::dlopen(KORVELIN_STAND_IN, RTLD_NOW | RTLD_LOCAL);
#endif
        EXPECT_NE(handle_, nullptr) << KORVELIN_STAND_IN;
        connect_ = symbol<void (*)(bool)>("StandIn_Connect");
        setFrequency_ = symbol<void (*)(int, double)>("StandIn_SetFrequency");
        resetTable_ = symbol<void (*)()>("StandIn_ResetTable");
        setScaleName_ = symbol<void (*)(const char*)>("StandIn_SetScaleName");
        clientCount_ = symbol<int (*)()>("StandIn_ClientCount");
        reset();
    }
    ~StandInMaster() {
        reset();
#if defined(_WIN32)
        ::FreeLibrary(reinterpret_cast<HMODULE>(handle_));
#else
        ::dlclose(handle_);
#endif
    }
    StandInMaster(const StandInMaster&) = delete;
    StandInMaster& operator=(const StandInMaster&) = delete;

    void connect(bool connected) { connect_(connected); }
    void setFrequency(int note, double hz) { setFrequency_(note, hz); }
    void setScaleName(const std::string& name) { setScaleName_(name.c_str()); }
    int clientCount() { return clientCount_(); }
    // No master, twelve-tone equal temperament at A = 440 Hz, "12-TET".
    void reset() {
        connect_(false);
        resetTable_();
        setScaleName_("12-TET");
    }

private:
    template <typename Function>
    Function symbol(const char* name) {
#if defined(_WIN32)
        auto f = reinterpret_cast<Function>(
            reinterpret_cast<void*>(::GetProcAddress(reinterpret_cast<HMODULE>(handle_), name)));
#else
        auto f = reinterpret_cast<Function>(::dlsym(handle_, name));
#endif
        EXPECT_NE(f, nullptr) << name;
        return f;
    }

    void* handle_ = nullptr;
    void (*connect_)(bool) = nullptr;
    void (*setFrequency_)(int, double) = nullptr;
    void (*resetTable_)() = nullptr;
    void (*setScaleName_)(const char*) = nullptr;
    int (*clientCount_)() = nullptr;
};

}  // namespace korvelin::testing
