// The tuning files a saved state carries: which files of the bank's fields are
// read and under which program and role, and how a field is pointed at the
// copies written back where its files are missing.
#include "effect/tuning_files.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace korvelin::tuning_files {
namespace {

namespace fs = std::filesystem;

// A folder of the test's own with a few small files, removed afterwards. Named
// after the process too, as the tests may run at once in processes of their own;
// short, so that the fields naming its files fit.
class Files {
public:
    Files() {
        folder_ = (fs::temp_directory_path() / ("korvelin-tuning-files-" + std::to_string(pid()) +
                                                "-" + std::to_string(++count_)))
                      .generic_string();
        fs::remove_all(folder_);
        fs::create_directories(folder_ + "/d");
        fs::create_directories(folder_ + "/e");
    }
    ~Files() { fs::remove_all(folder_); }
    // Writes the file (its contents: its own name) and answers its path.
    std::string put(const std::string& name) const {
        const std::string path = folder_ + "/" + name;
        std::ofstream(path, std::ios::binary) << name;
        return path;
    }
    std::string path(const std::string& name) const { return folder_ + "/" + name; }

private:
    static long pid() {
#ifdef _WIN32
        return static_cast<long>(_getpid());
#else
        return static_cast<long>(::getpid());
#endif
    }
    static inline int count_ = 0;
    std::string folder_;
};

// A field's 200 bytes from a first text and, when given, what follows its zero.
void setField(ProgramRecord& record, const std::string& first, const std::string& after = "") {
    std::memset(record.tuningPath, 0, sizeof record.tuningPath);
    std::memcpy(record.tuningPath, first.data(), first.size());
    std::memcpy(record.tuningPath + first.size() + 1, after.data(), after.size());
}

std::string fieldBytes(const ProgramRecord& record) {
    return std::string(record.tuningPath, sizeof record.tuningPath);
}

TEST(TuningFiles, EachFileIsReadOnceUnderTheFirstProgramNamingItInItsRole) {
    const Files files;
    const std::string scale = files.put("d/a.scl"), mapping = files.put("d/m.kbm");
    const std::string otherScale = files.put("e/a.scl"), otherMapping = files.put("e/m.kbm");
    const std::string map = files.put("d/t.tun");
    std::vector<ProgramRecord> bank(kNumPrograms);
    setField(bank[1], scale, "kbm:m.kbm");                     // the mapping beside the scale
    setField(bank[2], scale, "kbm:" + mapping);                // the same files, the full path
    setField(bank[3], "", "kbm:" + mapping);                   // the same mapping alone
    setField(bank[4], otherScale, "kbm:m.kbm");                // the same names, another folder
    setField(bank[5], map, "kbm:m.kbm");                       // a .tun map has no mapping
    setField(bank[6], files.path("d/gone.scl"), "kbm:m.kbm");  // an unreadable scale is left out
    setField(bank[7], "", "kbm:" + otherMapping);

    std::vector<std::pair<int, std::string>> read;  // program, role and contents
    for (const TuningMapContents& t : readTuningMaps(bank.data(), 1024)) {
        read.emplace_back(t.program, (t.role == TuningRole::kMap ? "map " : "mapping ") +
                                         std::string(t.bytes.begin(), t.bytes.end()));
    }
    const std::vector<std::pair<int, std::string>> expected = {{1, "map d/a.scl"},
                                                               {1, "mapping d/m.kbm"},
                                                               {4, "map e/a.scl"},
                                                               {4, "mapping e/m.kbm"},
                                                               {5, "map d/t.tun"}};
    EXPECT_EQ(read, expected);
}

TEST(TuningFiles, MissingFilesOfAFieldArePointedAtCopiesAndTheFieldWrittenAnew) {
    const Files files;
    // Contents each reader takes: only those are ever written.
    const std::string kS = "! a.scl\nfifths\n1\n2/1\n";
    const std::string kM = "0\n0\n127\n60\n69\n440\n0\n";
    const std::string kT = "[Tuning]\nnote 69 = 6900\n";
    const std::string scale = files.path("d/a.scl"), mapping = files.path("d/m.kbm");
    const std::string map = files.path("d/t.tun");
    const std::string copies = files.path("copies");
    const std::string longFolder = files.path(std::string(90, 'x'));
    const struct Case {
        const char* what;
        std::string first, after;                  // the field as saved
        std::vector<std::string> present;          // files that are still there
        std::map<TuningRole, std::string> saved;   // the state's contents, under program 0
        std::string scaleFolder, mappingFolder;    // where the copies go
        std::string expectedFirst, expectedAfter;  // empty first and after: the field unchanged
    } cases[] = {
        {"a pair, both gone: the copies side by side",
         scale,
         "kbm:m.kbm",
         {},
         {{TuningRole::kMap, kS}, {TuningRole::kMapping, kM}},
         copies,
         copies,
         copies + "/" + copyName(scale, kS.data(), kS.size()),
         "kbm:" + copyName(mapping, kM.data(), kM.size())},
        {"a pair, the scale gone: the mapping kept where it is",
         scale,
         "kbm:m.kbm",
         {"d/m.kbm"},
         {{TuningRole::kMap, kS}, {TuningRole::kMapping, kM}},
         copies,
         copies,
         copies + "/" + copyName(scale, kS.data(), kS.size()),
         "kbm:" + mapping},
        {"a pair, the mapping gone",
         scale,
         "kbm:m.kbm",
         {"d/a.scl"},
         {{TuningRole::kMapping, kM}},
         copies,
         copies,
         scale,
         "kbm:" + copies + "/" + copyName(mapping, kM.data(), kM.size())},
        {"a mapping alone, gone",
         "",
         "kbm:" + mapping,
         {},
         {{TuningRole::kMapping, kM}},
         copies,
         copies,
         "",
         "kbm:" + copies + "/" + copyName(mapping, kM.data(), kM.size())},
        {"a pair, both there",
         scale,
         "kbm:m.kbm",
         {"d/a.scl", "d/m.kbm"},
         {{TuningRole::kMap, kS}, {TuningRole::kMapping, kM}},
         copies,
         copies,
         "",
         ""},
        {"a pair, both gone, nothing saved", scale, "kbm:m.kbm", {}, {}, copies, copies, "", ""},
        {"a pair whose copies' paths would not fit together",
         scale,
         "kbm:m.kbm",
         {},
         {{TuningRole::kMap, kS}, {TuningRole::kMapping, kM}},
         longFolder + "/s",
         longFolder + "/m",
         "",
         ""},
        {"a .tun map, gone: the copy alone, as always",
         map,
         "kbm:m.kbm",
         {},
         {{TuningRole::kMap, kT}, {TuningRole::kMapping, kM}},
         copies,
         copies,
         copies + "/" + copyName(map, kT.data(), kT.size()),
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& name : c.present) files.put(name);
        std::vector<ProgramRecord> bank(kNumPrograms);
        setField(bank[0], c.first, c.after);
        bank[9] = bank[0];  // filed under program 0 alone, as the state was saved
        const std::string before = fieldBytes(bank[0]);
        placeMissingMaps(
            bank.data(),
            [&](const std::string& path, const void* data, std::size_t size) {
                const bool isMapping = path.size() > 4 && path.substr(path.size() - 4) == ".kbm";
                return (isMapping ? c.mappingFolder : c.scaleFolder) + "/" +
                       copyName(path, data, size);
            },
            [&](int program, TuningRole role, const void** data, std::size_t* size) {
                const auto found = c.saved.find(role);
                if (program != 0 || found == c.saved.end()) return false;
                *data = found->second.data();
                *size = found->second.size();
                return true;
            });
        std::string expected = before;
        if (!c.expectedFirst.empty() || !c.expectedAfter.empty()) {
            ProgramRecord record{};
            setField(record, c.expectedFirst, c.expectedAfter);
            expected = fieldBytes(record);
        }
        EXPECT_EQ(fieldBytes(bank[0]), expected);
        EXPECT_EQ(fieldBytes(bank[9]), expected);
        for (const std::string& name : c.present) fs::remove(files.path(name));
    }
}

}  // namespace
}  // namespace korvelin::tuning_files
