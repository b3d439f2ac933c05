// Chunk restore of arbitrary bytes: a program chunk or a bank chunk of exactly
// the right size is taken as it is and then played; any other size is refused
// and leaves every byte of the bank as it was.
#include <cstdio>
#include <string>

#include "fuzz/fuzz_support.h"

namespace {

// A restored program names a tuning file; keep the file system out of the
// picture except for the paths chosen here.
void chooseTuningPaths(std::uint8_t choice, std::vector<std::uint8_t>& chunk) {
    const char* paths[] = {"", "/nonexistent/korvelin.tun", KORVELIN_TUNING_FIXTURE};
    for (std::size_t at = 0; at + sizeof(korvelin::ProgramRecord) <= chunk.size();
         at += sizeof(korvelin::ProgramRecord)) {
        auto* record = reinterpret_cast<korvelin::ProgramRecord*>(chunk.data() + at);
        if (choice % 4 == 3) {
            // The bytes as they came, under a folder that does not exist.
            char tail[120];
            std::memcpy(tail, record->tuningPath, sizeof tail - 1);
            tail[sizeof tail - 1] = '\0';
            std::snprintf(record->tuningPath, sizeof record->tuningPath, "/nonexistent/%s", tail);
        } else {
            std::memset(record->tuningPath, 0, sizeof record->tuningPath);
            std::snprintf(record->tuningPath, sizeof record->tuningPath, "%s", paths[choice % 4]);
        }
        choice = static_cast<std::uint8_t>(choice / 4 + at);
    }
}

// The input repeated until it fills the chunk.
void tile(const std::uint8_t* body, std::size_t bodySize, std::vector<std::uint8_t>& chunk) {
    std::size_t filled = std::min(bodySize, chunk.size());
    std::memcpy(chunk.data(), body, filled);
    while (filled < chunk.size()) {
        const std::size_t n = std::min(filled, chunk.size() - filled);
        std::memcpy(chunk.data() + filled, chunk.data(), n);
        filled += n;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t mode = data[0];
    const std::uint8_t* body = data + 1;
    const std::size_t bodySize = size - 1;
    const bool preset = (mode & 1) != 0;
    const std::size_t exact = preset ? korvelin::kProgramChunkSize : korvelin::kBankChunkSize;

    // One instance for the whole run, brought back to a new instance's bank
    // before every input: building one per input would cost most of the run.
    static auto effect = korvelin::fuzz::freshEffect();
    static const auto newBank = korvelin::fuzz::bankOf(*effect);
    vst2::AEffect* record = effect->getAeffect();
    korvelin::fuzz::restore(*effect, newBank, (mode >> 3) % korvelin::kNumPrograms);

    if ((mode & 2) != 0) {
        // The bytes as they came, whatever their number.
        std::vector<std::uint8_t> chunk(body, body + bodySize);
        const auto before = korvelin::fuzz::bankOf(*effect);
        const auto answer =
            record->dispatcher(record, vst2::effSetChunk, preset ? 1 : 0,
                               static_cast<vst2::intptr>(chunk.size()), chunk.data(), 0.0f);
        if (chunk.size() != exact) {
            if (answer != 0) __builtin_trap();
            if (korvelin::fuzz::bankOf(*effect) != before) __builtin_trap();
        }
    } else {
        std::vector<std::uint8_t> chunk(exact);
        tile(body, bodySize, chunk);
        chooseTuningPaths(static_cast<std::uint8_t>(mode >> 2), chunk);
        const auto answer =
            record->dispatcher(record, vst2::effSetChunk, preset ? 1 : 0,
                               static_cast<vst2::intptr>(chunk.size()), chunk.data(), 0.0f);
        if (answer != 1) __builtin_trap();
    }
    korvelin::fuzz::playSomeBlocks(record, 96, body[0]);
    return 0;
}
