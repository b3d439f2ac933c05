/*
 * Turns the path field of a program record into file names and back, reads the named files for a
 * saved state and points restored programs at copies. Saving files each path once per role under
 * the first program naming it, and restoring looks it up under that same program, so both rest on
 * firstProgramWithFile. Copies are named by a hash of their contents, so equal contents under the
 * same old name lead to the same file name.
 */
#include "effect/tuning_files.h"

#include <cstdio>
#include <cstring>

#include "tuning/tuning_field.h"
#include "tuning/tuning_file.h"
#include "tuning/tuning_scale.h"

namespace korvelin::tuning_files {

std::string tuningPathOf(const ProgramRecord& record) {
    // Searches 199 of the 200 bytes, so a field without a zero byte yields 199 characters.
    const void* end = std::memchr(record.tuningPath, 0, kTuningPathBytes - 1);
    const std::size_t length =
        end != nullptr ? static_cast<std::size_t>(static_cast<const char*>(end) - record.tuningPath)
                       : static_cast<std::size_t>(kTuningPathBytes - 1);
    return std::string(record.tuningPath, length);
}

void setTuningPath(ProgramRecord& record, const std::string& path) {
    // Clearing first drops the tail of a longer old path. A path of 200 bytes or more then leaves
    // the field empty instead of cut short, and one of 199 still ends in a zero.
    std::memset(record.tuningPath, 0, sizeof record.tuningPath);
    if (path.size() < sizeof record.tuningPath)
        std::memcpy(record.tuningPath, path.data(), path.size());
}

std::string tuningFileOf(const ProgramRecord& record, TuningRole role) {
    // The first text is what every version reads and saved, whatever kind of file it names.
    if (role == TuningRole::kMap) return tuningPathOf(record);
    static_assert(sizeof record.tuningPath == kTuningFieldBytes);
    return decodeTuningField(record.tuningPath).mapping;
}

// An empty path matches the first program that names no file in the role, so callers test for that
// beforehand.
int firstProgramWithFile(const ProgramRecord* bank, TuningRole role, const std::string& path) {
    for (int p = 0; p < kNumPrograms; ++p) {
        if (tuningFileOf(bank[p], role) == path) return p;
    }
    return -1;
}

bool fileIsReadable(const std::string& path) {
    std::string contents;
    return readRegularFile(path.c_str(), kTuningFileLimit, &contents) == FileRead::kRead;
}

bool readWholeFile(const std::string& path, std::size_t maxBytes, std::vector<char>* contents) {
    std::string bytes;
    if (readRegularFile(path.c_str(), maxBytes, &bytes) != FileRead::kRead) return false;
    contents->assign(bytes.begin(), bytes.end());
    return true;
}

std::uint64_t contentHash(const void* data, std::size_t size) {
    // FNV-1a: a stable name for the same contents on every machine.
    std::uint64_t h = 14695981039346656037ull;
    // Read as unsigned, or a byte of 0x80 and above could be sign-extended into the upper bits and
    // change the hash.
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        h ^= bytes[i];
        h *= 1099511628211ull;
    }
    return h;
}

// For "maps/my scale.tun" the result is 16 hex digits, a dash and "my_scale.tun".
std::string copyName(const std::string& originalPath, const void* contents, std::size_t size) {
    // Without a separator find_last_of answers npos, and npos + 1 wraps to 0: the whole path is
    // the name.
    std::string name = originalPath.substr(originalPath.find_last_of("/\\") + 1);
    for (char& c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        if (!plain) c = '_';
    }
    // Keeps the end, where the extension is: a name of 70 characters loses its first 6.
    if (name.size() > 64) name = name.substr(name.size() - 64);
    if (name.empty()) name = "map.tun";
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx",
                  static_cast<unsigned long long>(contentHash(contents, size)));
    return std::string(hash) + "-" + name;
}

namespace {

// A file that holds the same bytes already is left as it is.
bool writeFile(const std::string& path, const void* contents, std::size_t size) {
    std::string present;
    // With size as the limit, a longer file fails the read and is replaced without a comparison.
    if (readRegularFile(path.c_str(), size, &present) == FileRead::kRead &&
        present.size() == size && (size == 0 || std::memcmp(present.data(), contents, size) == 0)) {
        return true;
    }
    return replaceFileContents(path.c_str(), contents, size);
}

}  // namespace

std::string storeCopy(const std::vector<std::string>& preferredPaths,
                      const std::string& originalPath, const void* contents, std::size_t size) {
    std::vector<std::string> candidates(preferredPaths);
    const std::string name = copyName(originalPath, contents, size);
    for (const std::string& folder : copyFolders()) candidates.push_back(folder + "/" + name);
    for (const std::string& path : candidates) {
        // The path has to fit the record's field with its zero byte.
        if (path.empty() || path.size() >= static_cast<std::size_t>(kTuningPathBytes)) continue;
        const std::size_t slash = path.find_last_of("/\\");
        // A bare name or a path directly under the root has no folder to make.
        if (slash != std::string::npos && slash > 0 && !makeFolders(path.substr(0, slash))) {
            continue;
        }
        if (writeFile(path, contents, size)) return path;
    }
    return {};
}

std::vector<TuningMapContents> readTuningMaps(const ProgramRecord* bank, std::size_t maxBytes) {
    std::vector<TuningMapContents> maps;
    for (int p = 0; p < kNumPrograms; ++p) {
        for (const TuningRole role : {TuningRole::kMap, TuningRole::kMapping}) {
            const std::string path = tuningFileOf(bank[p], role);
            // If programs 0 and 5 name the same file, it is read at 0 and passed over at 5.
            if (path.empty() || firstProgramWithFile(bank, role, path) != p) continue;
            TuningMapContents map{p, {}, role};
            if (!readWholeFile(path, maxBytes, &map.bytes)) continue;
            maps.push_back(std::move(map));
        }
    }
    return maps;
}

void placeMissingMaps(ProgramRecord* bank, const TuningCopyWriter& writeCopy,
                      const SavedTuningMap& savedContents) {
    // Lookups need the paths as they were saved. If programs 0 and 3 share a missing file, program
    // 0 is rewritten first; a search of the live bank would then answer 3, under which nothing was
    // filed.
    const std::vector<ProgramRecord> saved(bank, bank + kNumPrograms);
    // The copy of a file that is not readable where the field says, empty when
    // it is there, or the state holds nothing of it, or no copy could be written.
    // Nothing the file's reader would refuse is written.
    auto copyOf = [&](TuningRole role, const std::string& path,
                      TuningFileKind kind) -> std::string {
        if (path.empty() || fileIsReadable(path)) return {};
        const int first = firstProgramWithFile(saved.data(), role, path);
        const void* data = nullptr;
        std::size_t size = 0;
        if (!savedContents(first, role, &data, &size)) return {};
        if (!readerTakes(kind, data, size)) return {};
        return writeCopy(path, data, size);
    };
    for (int p = 0; p < kNumPrograms; ++p) {
        const TuningFiles files = decodeTuningField(saved[p].tuningPath);
        if (files.kind != TuningFiles::Kind::kScala) {
            const std::string copy =
                copyOf(TuningRole::kMap, tuningPathOf(saved[p]), TuningFileKind::kTun);
            if (!copy.empty()) setTuningPath(bank[p], copy);
            continue;
        }
        // Starts from the decoded field, so a file that got no copy keeps its old path.
        TuningFiles placed = files;
        const std::string scale = copyOf(TuningRole::kMap, files.path, TuningFileKind::kScalaScale);
        const std::string mapping =
            copyOf(TuningRole::kMapping, files.mapping, TuningFileKind::kKeyboardMapping);
        if (scale.empty() && mapping.empty()) continue;
        if (!scale.empty()) placed.path = scale;
        if (!mapping.empty()) placed.mapping = mapping;
        // A mapping copied into the scale copy's folder is stored by its bare name.
        encodeTuningField(placed, bank[p].tuningPath);
    }
}

}  // namespace korvelin::tuning_files
