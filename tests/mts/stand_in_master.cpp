// A stand-in for the MTS-ESP library with a master in it, built for the tests: it exports the
// functions a client looks up, under their names and signatures, and a few more through which
// a test plays the master (connects it, writes its table and its scale name, reads the client
// count). Plain C, as the library is.
#include <cmath>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#define STAND_IN_EXPORT extern "C" __declspec(dllexport)
#else
#define STAND_IN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

struct Master {
    bool connected = false;
    int clients = 0;
    double table[128];
    double channelTable[16][128];
    char scaleName[1024] = "12-TET";
};

Master master;

void resetTable() {
    for (int n = 0; n < 128; ++n) master.table[n] = 440.0 * std::pow(2.0, (n - 69) / 12.0);
    for (auto& channel : master.channelTable) std::memcpy(channel, master.table, sizeof channel);
}

struct Init {
    Init() { resetTable(); }
} init;

}  // namespace

// The library's functions.
STAND_IN_EXPORT void MTS_RegisterClient() { ++master.clients; }
STAND_IN_EXPORT void MTS_DeregisterClient() {
    if (master.clients > 0) --master.clients;
}
STAND_IN_EXPORT bool MTS_HasMaster() { return master.connected; }
STAND_IN_EXPORT int MTS_GetVersionNumber() { return 0x00010003; }
STAND_IN_EXPORT const double* MTS_GetTuningTable() { return master.table; }
STAND_IN_EXPORT const double* MTS_GetMultiChannelTuningTable(signed char channel) {
    return master.channelTable[channel & 15];
}
STAND_IN_EXPORT bool MTS_UseMultiChannelTuning(signed char /*channel*/) { return false; }
STAND_IN_EXPORT bool MTS_ShouldFilterNote(char /*note*/, signed char /*channel*/) { return false; }
STAND_IN_EXPORT bool MTS_ShouldFilterNoteMultiChannel(char /*note*/, signed char /*channel*/) {
    return false;
}
STAND_IN_EXPORT const char* MTS_GetScaleName() { return master.scaleName; }
STAND_IN_EXPORT double MTS_GetPeriodRatio() { return 2.0; }
STAND_IN_EXPORT signed char MTS_GetMapSize() { return -1; }
STAND_IN_EXPORT signed char MTS_GetMapStartKey() { return -1; }
STAND_IN_EXPORT signed char MTS_GetRefKey() { return -1; }

// The test's side.
STAND_IN_EXPORT void StandIn_Connect(bool connected) { master.connected = connected; }
STAND_IN_EXPORT void StandIn_SetFrequency(int note, double hz) { master.table[note & 127] = hz; }
STAND_IN_EXPORT void StandIn_ResetTable() { resetTable(); }
STAND_IN_EXPORT void StandIn_SetScaleName(const char* name) {
    std::snprintf(master.scaleName, sizeof master.scaleName, "%s", name);
}
STAND_IN_EXPORT int StandIn_ClientCount() { return master.clients; }
