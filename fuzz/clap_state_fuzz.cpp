// The state container's reader (the CLAP state) on arbitrary bytes. A state it
// takes must write back to a state that reads the same, and every cut of it, at
// any offset, must be refused.
#include <cstdint>
#include <cstring>
#include <vector>

#include "effect/core/state_container.h"

namespace {

bool same(const korvelin::state_container::State& a, const korvelin::state_container::State& b) {
    if (a.program != b.program || a.tunings.size() != b.tunings.size() ||
        a.controllers != b.controllers) {
        return false;
    }
    if (std::memcmp(a.bank.data(), b.bank.data(), korvelin::kBankChunkSize) != 0) return false;
    for (std::size_t i = 0; i < a.tunings.size(); ++i) {
        if (a.tunings[i].program != b.tunings[i].program ||
            a.tunings[i].role != b.tunings[i].role || a.tunings[i].bytes != b.tunings[i].bytes) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace korvelin::state_container;
    State state;
    if (!read(data, size, &state)) return 0;
    const std::vector<std::uint8_t> written = write(state);
    State again;
    if (!read(written.data(), written.size(), &again) || !same(state, again)) __builtin_trap();
    // Every cut of what was written: each is a prefix a host could hand back.
    for (std::size_t cut = 0; cut < written.size(); ++cut) {
        State part;
        if (read(written.data(), cut, &part)) __builtin_trap();
    }
    return 0;
}
