// The .tun reader on arbitrary bytes; then the program that names the file is
// restored, so that its scale tunes the 88 keys, and a few blocks are played.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "fuzz/fuzz_support.h"
#include "tuning/tuning_scale.h"

namespace {

// The file the reader reads, one per fuzzing process, removed when it ends. In
// memory where the system has a memory file system: a disk that is busy with
// other writers would stall an input past its timeout.
std::string scratchFolder() {
    struct stat info {};
    return ::stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode) ? "/dev/shm" : "/tmp";
}

struct ScratchFile {
    std::string path = scratchFolder() + "/korvelin-fuzz-" + std::to_string(::getpid()) + ".tun";
    ~ScratchFile() { std::remove(path.c_str()); }
};

const std::string& scratchFile() {
    static const ScratchFile file;
    return file.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = scratchFile();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return 0;
    if (size > 0) std::fwrite(data, 1, size, file);
    std::fclose(file);

    korvelin::TuningScale scale;
    const bool read = scale.readTunFile(path.c_str());
    if (!read && scale.errorText()[0] == '\0') __builtin_trap();  // a refusal always says why
    double sum = 0.0;
    for (int note = -1; note <= korvelin::TuningScale::kNoteCount; ++note)
        sum += scale.noteFrequency(note);
    (void)sum;

    // One instance for the whole run, brought back to a new instance's bank first.
    static auto effect = korvelin::fuzz::freshEffect();
    static const auto newBank = korvelin::fuzz::bankOf(*effect);
    korvelin::fuzz::restore(*effect, newBank, 0);
    void* chunk = nullptr;
    const int bytes = effect->getChunk(&chunk, true);
    std::vector<char> record(static_cast<char*>(chunk), static_cast<char*>(chunk) + bytes);
    auto* program = reinterpret_cast<korvelin::ProgramRecord*>(record.data());
    std::snprintf(program->tuningPath, sizeof program->tuningPath, "%s", path.c_str());
    if (effect->setChunk(record.data(), bytes, true) != 1) __builtin_trap();
    korvelin::fuzz::playSomeBlocks(effect->getAeffect(), 128, size > 0 ? data[0] : 60);
    return 0;
}
