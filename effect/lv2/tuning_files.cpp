/*
 * Carries tuning maps along with a saved session. On saving, the paths in the bank's records are
 * read back and each distinct path's contents are gathered once, under the first program that
 * names it. On restoring, a path that can't be opened leads back to that same first program, whose
 * saved contents are written to a folder that accepts them, and the record is pointed at the copy.
 * Both directions rely on the same first-program rule, so it must not change on one side alone.
 */
#include "effect/lv2/tuning_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace korvelin::lv2 {

// The length is bounded, so a record whose path field has no terminator is still not read past its
// end.
std::string tuningPathOf(const ProgramRecord& record) {
    return std::string(record.tuningPath, ::strnlen(record.tuningPath, kTuningPathBytes - 1));
}

// A path that fills the field or exceeds it leaves the record with an empty path, since there
// would be no room for the terminator.
void setTuningPath(ProgramRecord& record, const std::string& path) {
    // Clearing the whole field supplies the terminator and leaves no tail of a longer earlier path
    // in the bank chunk.
    std::memset(record.tuningPath, 0, sizeof record.tuningPath);
    if (path.size() < sizeof record.tuningPath)
        std::memcpy(record.tuningPath, path.data(), path.size());
}

int firstProgramWithPath(const ProgramRecord* bank, const std::string& path) {
    for (int p = 0; p < kNumPrograms; ++p) {
        if (tuningPathOf(bank[p]) == path) return p;
    }
    return -1;
}

bool fileIsReadable(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    std::fclose(file);
    return true;
}

// A file of exactly maxBytes is accepted, one byte more fails. On failure the vector may hold a
// partial read, so callers must check the result first.
bool readWholeFile(const std::string& path, std::size_t maxBytes, std::vector<char>* contents) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    contents->clear();
    char buffer[4096];
    bool ok = true;
    for (;;) {
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, file);
        contents->insert(contents->end(), buffer, buffer + n);
        if (contents->size() > maxBytes) {
            ok = false;
            break;
        }
        // A short read means end of file or an error, and ferror tells them apart. A 4096-byte
        // file takes a second read that returns 0.
        if (n < sizeof buffer) {
            ok = std::ferror(file) == 0;
            break;
        }
    }
    std::fclose(file);
    return ok;
}

std::uint64_t contentHash(const void* data, std::size_t size) {
    // FNV-1a: a stable name for the same contents on every machine.
    std::uint64_t h = 14695981039346656037ull;
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        h ^= bytes[i];
        h *= 1099511628211ull;
    }
    return h;
}

namespace {

// Without a separator, find_last_of gives npos and adding 1 wraps to 0, which keeps the whole
// string.
std::string baseName(const std::string& path) {
    std::string name = path.substr(path.find_last_of("/\\") + 1);
    for (char& c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        if (!plain) c = '_';
    }
    // The tail is kept rather than the head, so the file's extension survives.
    if (name.size() > 64) name = name.substr(name.size() - 64);
    return name.empty() ? std::string("map.tun") : name;
}

// Creates each level in turn: "/a/b" makes "/a", then "/a/b". Starting at 1 skips the root slash,
// and a level that already exists is no failure.
bool makeFolders(const std::string& folder) {
    for (std::size_t at = 1; at <= folder.size(); ++at) {
        if (at != folder.size() && folder[at] != '/') continue;
        const std::string part = folder.substr(0, at);
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

std::string cacheFolder() {
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && xdg[0] == '/') {
        return std::string(xdg) + "/korvelin/tunings";
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return std::string(home) + "/.cache/korvelin/tunings";
    }
    return "/tmp/korvelin-tunings";
}

// Writes beside, then renames: a reader never sees half a file.
bool writeFile(const std::string& path, const void* contents, std::size_t size) {
    std::vector<char> present;
    // A copy with identical contents is left alone. With size as the limit, a longer file fails
    // the read and counts as different.
    if (readWholeFile(path, size, &present) && present.size() == size &&
        std::memcmp(present.data(), contents, size) == 0) {
        return true;
    }
    // The process id keeps two processes from writing to the same temporary file.
    const std::string temporary = path + ".part" + std::to_string(::getpid());
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(contents, 1, size, file) == size;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace

// Path features given to the restore call take precedence over those passed in from instantiation.
TuningFilePlace::TuningFilePlace(const LV2_Feature* const* restoreFeatures,
                                 const LV2_State_Make_Path* makePath,
                                 const LV2_State_Free_Path* freePath)
    : makePath_(makePath), freePath_(freePath) {
    for (int i = 0; restoreFeatures != nullptr && restoreFeatures[i] != nullptr; ++i) {
        if (std::strcmp(restoreFeatures[i]->URI, LV2_STATE__makePath) == 0) {
            makePath_ = static_cast<const LV2_State_Make_Path*>(restoreFeatures[i]->data);
        } else if (std::strcmp(restoreFeatures[i]->URI, LV2_STATE__freePath) == 0) {
            freePath_ = static_cast<const LV2_State_Free_Path*>(restoreFeatures[i]->data);
        }
    }
}

std::string TuningFilePlace::hostPath(const std::string& name) const {
    if (makePath_ == nullptr) return {};
    char* made = makePath_->path(makePath_->handle, name.c_str());
    if (made == nullptr) return {};
    std::string path(made);
    // The string from the host has been copied by now and must be released, by the host's own
    // function if it offers one.
    if (freePath_ != nullptr) {
        freePath_->free_path(freePath_->handle, made);
    } else {
        std::free(made);
    }
    return path;
}

std::string TuningFilePlace::write(const std::string& originalPath, const void* contents,
                                   std::size_t size) const {
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx",
                  static_cast<unsigned long long>(contentHash(contents, size)));
    // The hash keeps different maps with the same file name apart, while equal contents under that
    // name reuse one file.
    const std::string name = std::string(hash) + "-" + baseName(originalPath);

    const std::string candidates[] = {hostPath(name), cacheFolder() + "/" + name,
                                      "/tmp/korvelin-tunings/" + name};
    for (const std::string& path : candidates) {
        // Skips paths that setTuningPath could not store.
        if (path.empty() || path.size() >= static_cast<std::size_t>(kTuningPathBytes)) continue;
        if (!makeFolders(path.substr(0, path.find_last_of('/')))) continue;
        if (writeFile(path, contents, size)) return path;
    }
    return {};
}

std::vector<TuningMapContents> readTuningMaps(const ProgramRecord* bank, std::size_t maxBytes) {
    std::vector<TuningMapContents> maps;
    for (int p = 0; p < kNumPrograms; ++p) {
        const std::string path = tuningPathOf(bank[p]);
        if (path.empty() || firstProgramWithPath(bank, path) != p) continue;
        TuningMapContents map{p, {}};
        if (!readWholeFile(path, maxBytes, &map.bytes)) continue;
        maps.push_back(std::move(map));
    }
    return maps;
}

void placeMissingMaps(ProgramRecord* bank, const TuningFilePlace& place,
                      const SavedTuningMap& savedContents) {
    // Lookups use this untouched copy because bank changes during the loop. If programs 2 and 5
    // share a missing path, 2 is rewritten first; 5 must still find 2, whose key holds the
    // contents.
    const std::vector<ProgramRecord> saved(bank, bank + kNumPrograms);
    for (int p = 0; p < kNumPrograms; ++p) {
        const std::string path = tuningPathOf(saved[p]);
        if (path.empty() || fileIsReadable(path)) continue;
        const int first = firstProgramWithPath(saved.data(), path);
        const void* data = nullptr;
        std::size_t size = 0;
        if (!savedContents(first, &data, &size)) continue;
        const std::string copy = place.write(path, data, size);
        if (!copy.empty()) setTuningPath(bank[p], copy);
    }
}

}  // namespace korvelin::lv2
