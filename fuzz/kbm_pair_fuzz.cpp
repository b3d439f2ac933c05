// The keyboard mapping's reader on arbitrary bytes, paired with scales of several sizes:
// the first byte picks the scale, the rest is the .kbm file. The pair is read from files as
// a program names them: every note gets a positive finite frequency or the pair is refused
// with a reason, and the keys, every one sounding, are tuned to it and a few blocks played.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "fuzz/fuzz_support.h"

namespace {

std::string scratchFolder() {
    struct stat info {};
    return ::stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode) ? "/dev/shm" : "/tmp";
}

constexpr const char* kScales[] = {
    "! one\none step\n1\n2/1\n",
    ("! twelve\n12 equal\n12\n100.\n200.\n300.\n400.\n500.\n600.\n700.\n800.\n900.\n1000.\n"
     "1100.\n1200.\n"),
    "! just\n7-limit\n7\n9/8\n5/4\n4/3\n3/2\n5/3\n7/4\n2/1\n",
    "! stretched\nwide period\n3\n700.\n1900.\n5000.\n",
};
constexpr int kScaleCount = sizeof kScales / sizeof kScales[0];

struct Scratch {
    std::string base = scratchFolder() + "/korvelin-kbm-fuzz-" + std::to_string(::getpid());
    Scratch() {
        for (int s = 0; s < kScaleCount; ++s) {
            std::FILE* file = std::fopen(scale(s).c_str(), "wb");
            if (file == nullptr) continue;
            std::fputs(kScales[s], file);
            std::fclose(file);
        }
    }
    ~Scratch() {
        for (int s = 0; s < kScaleCount; ++s) std::remove(scale(s).c_str());
        std::remove(mapping().c_str());
    }
    std::string scale(int s) const { return base + "-" + std::to_string(s) + ".scl"; }
    std::string mapping() const { return base + ".kbm"; }
};

const Scratch& scratch() {
    static const Scratch files;
    return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const Scratch& files = scratch();
    const int scale = data[0] % kScaleCount;
    std::FILE* file = std::fopen(files.mapping().c_str(), "wb");
    if (file == nullptr) return 0;
    if (size > 1) std::fwrite(data + 1, 1, size - 1, file);
    std::fclose(file);

    korvelin::TuningScale tuning;
    const bool read = tuning.readScalaFiles(files.scale(scale).c_str(), files.mapping().c_str());
    if (!read && tuning.errorText()[0] == '\0') __builtin_trap();  // a refusal always says why
    for (int note = 0; note < korvelin::TuningScale::kNoteCount; ++note) {
        const double f = tuning.noteFrequency(note);
        if (!(std::isfinite(f) && f > 0.0)) __builtin_trap();
    }

    // One instance for the whole run; program 0 names the pair, and every key sounds.
    static auto effect = korvelin::fuzz::freshEffect();
    static const auto newBank = korvelin::fuzz::bankOf(*effect);
    korvelin::fuzz::restore(*effect, newBank, 0);
    std::vector<std::uint8_t> bank = newBank;
    auto* program = reinterpret_cast<korvelin::ProgramRecord*>(bank.data());
    korvelin::TuningFiles pair;
    pair.kind = korvelin::TuningFiles::Kind::kScala;
    pair.path = files.scale(scale);
    pair.mapping = files.mapping();
    if (!korvelin::encodeTuningField(pair, program->tuningPath)) return 0;
    for (auto& key : program->keys) key.slot[korvelin::kSlotLevel] = 1.0f;
    if (effect->setChunk(bank.data(), static_cast<int>(bank.size()), false) != 1) {
        __builtin_trap();
    }
    korvelin::fuzz::playSomeBlocks(effect->getAeffect(), 256, 69);
    return 0;
}
