// The LV2 state's properties on arbitrary bytes, handed to the built LV2 binary's restore as
// a host hands them: the input is a list of properties, each a key, a type and a value. A bank
// or a program record is written over a whole one at an offset the input gives, so that short
// inputs reach every field; the other values are the bytes as they come. Whatever restore
// makes of them, the state it then saves must restore again, and what it writes goes to a
// scratch cache, emptied after each input.
#include <lv2/atom/atom.h>
#include <lv2/state/state.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "effect/lv2/control_ports.h"
#include "tests/lv2/lv2_host.h"

namespace {

using korvelin::testing::Lv2Plugin;
using korvelin::testing::SavedState;
using korvelin::testing::StateValue;

constexpr std::size_t kBankBytes = 226432;
constexpr std::size_t kRecordBytes = 7076;

const std::string& cacheFolder() {
    static const std::string folder =
        "/dev/shm/korvelin-lv2-fuzz-" + std::to_string(static_cast<long>(::getpid()));
    return folder;
}

std::string keyOf(std::uint8_t selector) {
    const std::string prefix = korvelin::lv2::kStatePrefix;
    const int program = (selector >> 3) % 32;
    switch (selector & 7) {
        case 0:
            return prefix + "bank";
        case 1:
            return prefix + "program";
        case 2:
            return prefix + "record";
        case 3:
        case 4:
            return prefix + "tuning-map-" + std::to_string(program);
        case 5:
            return prefix + "keyboard-mapping-" + std::to_string(program);
        case 6:
            return prefix + "tuning-map-" + std::to_string(program + 30);  // out of range
        default:
            return prefix + "later";
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ::setenv("XDG_CACHE_HOME", cacheFolder().c_str(), 1);
    // A map that does not read asks the user; with no desktop the question is cancelled at once.
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static auto plugin = std::make_unique<Lv2Plugin>(KORVELIN_LV2_BINARY, 44100.0, 512);
    if (!plugin->ok()) __builtin_trap();
    static SavedState fresh = [] {
        SavedState state;
        if (plugin->save(&state) != LV2_STATE_SUCCESS) __builtin_trap();
        return state;
    }();
    const std::string prefix = korvelin::lv2::kStatePrefix;
    const std::uint32_t chunk = plugin->urids().map(LV2_ATOM__Chunk);
    const std::uint32_t integer = plugin->urids().map(LV2_ATOM__Int);
    const std::uint32_t other = plugin->urids().map(LV2_ATOM__Float);

    SavedState state;
    std::size_t at = 0;
    while (at + 4 <= size) {
        const std::uint8_t selector = data[at];
        const std::uint8_t kind = data[at + 1];
        std::size_t length = static_cast<std::size_t>(data[at + 2]) | data[at + 3] << 8;
        at += 4;
        if (length > size - at) length = size - at;
        const std::string key = keyOf(selector);
        StateValue value;
        value.type = kind % 4 == 2 ? integer : (kind % 4 == 3 ? other : chunk);
        value.flags = LV2_STATE_IS_POD;
        const std::uint8_t* bytes = data + at;
        const bool whole = key == prefix + "bank" || key == prefix + "record";
        if (whole && kind % 4 != 1 && length >= 4) {
            // Written over a whole bank or record, at the offset the first four bytes give.
            const std::size_t wholeSize = key == prefix + "bank" ? kBankBytes : kRecordBytes;
            value.bytes = fresh.at(prefix + "bank").bytes;
            value.bytes.resize(wholeSize);
            std::uint32_t offset = 0;
            std::memcpy(&offset, bytes, 4);
            const std::size_t from = offset % wholeSize;
            const std::size_t n = std::min(length - 4, wholeSize - from);
            std::memcpy(value.bytes.data() + from, bytes + 4, n);
        } else {
            value.bytes.assign(bytes, bytes + length);
        }
        state[key] = std::move(value);
        at += length;
    }

    plugin->restore(state);
    SavedState saved;
    if (plugin->save(&saved) != LV2_STATE_SUCCESS) __builtin_trap();
    if (plugin->restore(saved) != LV2_STATE_SUCCESS) __builtin_trap();
    // Back to a new instance's state for the next input, and no copies left behind.
    if (plugin->restore(fresh) != LV2_STATE_SUCCESS) __builtin_trap();
    std::error_code ignored;
    std::filesystem::remove_all(cacheFolder(), ignored);
    return 0;
}
