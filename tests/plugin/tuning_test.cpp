// Tuning maps as a host meets them: chunks and program changes that name .tun
// files, the tuning command, and the open-file dialog, answered by a scripted
// chooser that stands in for the desktop's own.
#ifndef _WIN32
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <optional>
#include <thread>

#include "tests/plugin/plugin_fixture.h"
#include "tests/support/hang_guard.h"
#ifdef _WIN32
#include "tests/windows/dialog_driver.h"
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace korvelin::testing {
namespace {

constexpr int kEditorPage = 1;
constexpr int kA440Key = 57;  // MIDI note 69
constexpr int kTopKey = 87;   // MIDI note 99
constexpr double kStandardBase = 8.175798915643707;
const char* const kTitle = "Open a Scala .TUN File";

std::string fixture(const std::string& name) {
    return std::string(KORVELIN_PLUGIN_DATA "/") + name;
}

double pitchValue(double frequency) { return std::log(frequency / 12.0) / std::log(682.0); }

// just.tun: one octave of cents over 8 Hz, repeated upward by the reader.
double justFrequency(int key) {
    static const double cents[12] = {0.0,        111.731285, 203.910002,  315.641287,
                                     386.313714, 498.044999, 590.223716,  701.955001,
                                     813.686286, 884.358713, 1017.596288, 1088.268715};
    const int note = key + 12;
    return 8.0 * std::pow(2.0, (1200.0 * (note / 12) + cents[note % 12]) / 1200.0);
}

double octaveUpFrequency(int key) { return 2.0 * standardFrequency(key); }

void setTuningPath(Chunk& chunk, const std::string& path, int program = 0) {
    ASSERT_LT(path.size(), 200u) << path;
    std::uint8_t* field = chunk.bytes().data() + program * kRecordSize + kPathOffset;
    std::memset(field, 0, 200);
    std::memcpy(field, path.data(), path.size());
}

void expectPitches(const Chunk& chunk, const std::function<double(int)>& frequency,
                   int program = 0) {
    for (int k = 0; k < 88; ++k) {
        EXPECT_NEAR(chunk.key(k, kPitch, program), pitchValue(frequency(k)), 1e-6) << "key " << k;
    }
}

#ifdef _WIN32
// Windows shows the system's own dialog: a driver answers it in the user's place and
// cancels it unless told otherwise (tests/windows tests the dialog itself).
using ScriptedDialog = windows::DialogDriver;
#else
// Sets an environment variable for the length of a test; nullopt unsets it.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        set(value);
    }
    ~ScopedEnv() { set(old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void set(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name_.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    std::string name_;
    std::optional<std::string> old_;
};

// A folder that is all of PATH, holding a chooser script under the name the plug-in looks
// for. Each run appends its arguments to a log, one per line, then prints the prepared
// answer and exits with the prepared status (cancel, status 1, until told otherwise). The
// script names every program it runs by its full path.
class ScriptedDialog {
public:
    explicit ScriptedDialog(const std::string& program = "zenity") {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "korvelin-tuning-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "no temporary folder";
        dir_ = pattern;
        std::filesystem::create_directory(dir_ + "/bin");
        install(program);
        cancel();
        // Nothing else on PATH: a real chooser installed on the machine is never reached.
        path_.emplace("PATH", dir_ + "/bin");
        display_.emplace("DISPLAY", ":0");
        wayland_.emplace("WAYLAND_DISPLAY", std::nullopt);
    }
    ~ScriptedDialog() {
        path_.reset();
        display_.reset();
        wayland_.reset();
        std::filesystem::remove_all(dir_);
    }

    const std::string& dir() const { return dir_; }

    void install(const std::string& program) {
        const std::string script = dir_ + "/bin/" + program;
        std::ofstream(script)
            << "#!/bin/sh\n"
            << "{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done; echo '<end>'; }"
            << " >> '" << dir_ << "/calls.log'\n"
            << "/bin/cat '" << dir_ << "/answer'\n"
            << "read status < '" << dir_ << "/status'\n"
            << "exit \"$status\"\n";
        ::chmod(script.c_str(), 0755);
    }
    void answer(const std::string& output, int status = 0) {
        std::ofstream(dir_ + "/answer", std::ios::binary) << output;
        std::ofstream(dir_ + "/status") << status << "\n";
    }
    void choose(const std::string& path) { answer(path + "\n"); }
    void cancel() { answer("", 1); }

    // The arguments of every run so far, in order.
    std::vector<std::vector<std::string> > calls() const {
        std::vector<std::vector<std::string> > result(1);
        std::ifstream log(dir_ + "/calls.log");
        for (std::string line; std::getline(log, line);) {
            if (line == "<end>") {
                result.emplace_back();
            } else {
                result.back().push_back(line);
            }
        }
        result.pop_back();
        return result;
    }
    std::size_t callCount() const { return calls().size(); }

    // The environment of a host with no desktop or no chooser.
    void setDisplay(const std::optional<std::string>& x11,
                    const std::optional<std::string>& wayland) {
        display_.emplace("DISPLAY", x11);
        wayland_.emplace("WAYLAND_DISPLAY", wayland);
    }
    void hideChooser() {
        std::filesystem::create_directory(dir_ + "/empty");
        path_.reset();
        path_.emplace("PATH", dir_ + "/empty");
    }

private:
    std::string dir_;
    std::optional<ScopedEnv> path_;
    std::optional<ScopedEnv> display_;
    std::optional<ScopedEnv> wayland_;
};
#endif  // _WIN32

// Restores a bank chunk edited by `edit` (program 0 current, its page set to 0.5 so that a
// load must put it back to 0) and returns the bank as the plug-in holds it afterwards.
Chunk restoreBank(host::Plugin& plugin, const std::function<void(Chunk&)>& edit) {
    Chunk bank(plugin.getChunk(false));
    bank.setGlobal(kEditorPage, 0.5f);
    edit(bank);
    EXPECT_EQ(plugin.setChunk(bank.bytes(), false), 1);
    return Chunk(plugin.getChunk(false));
}

void expectPitchPage(host::Plugin& plugin) {
    EXPECT_EQ(plugin.getParameter(kEditorPage), 0.0f);
    EXPECT_EQ(Chunk(plugin.getChunk(true)).global(kEditorPage), 0.0f);
}

TEST(TuningMaps, BankChunkRetunesTheKeysToItsFile) {
    ScriptedDialog dialog;
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    const Chunk bank =
        restoreBank(*plugin, [](Chunk& c) { setTuningPath(c, fixture("just.tun")); });
    EXPECT_EQ(dialog.callCount(), 0u) << "a readable file needs no dialog";
    EXPECT_EQ(bank.tuningPath(), fixture("just.tun"));
    expectPitches(bank, justFrequency);
    expectPitches(bank, standardFrequency, 1);  // other programs keep what they had
    expectPitchPage(*plugin);
}

TEST(TuningMaps, KeyRingsAtTheFilesFrequency) {
    const float rate = 44100.0f;
    const struct {
        const char* file;
        double (*frequency)(int);
    } cases[] = {{"", standardFrequency}, {"just.tun", justFrequency}};
    for (const auto& c : cases) {
        ScriptedDialog dialog;
        auto plugin = loadPlugin();
        ASSERT_NE(plugin, nullptr);
        plugin->setSampleRate(rate);
        plugin->resume();
        restoreBank(*plugin, [&](Chunk& bank) {
            if (c.file[0] != '\0') setTuningPath(bank, fixture(c.file));
            bank.soloKey(kA440Key, 0.99f);
            bank.setGlobal(kVolume, 1.0f);  // vol
            bank.setGlobal(kMix, 1.0f);     // mix: wet only
        });
        StereoBuffer in(1024);
        StereoBuffer block(1024);
        in.left[0] = 1.0f;
        std::vector<float> out;
        for (int b = 0; b < 2; ++b) {
            plugin->processReplacing(in.get(), block.get(), 1024);
            out.insert(out.end(), block.left.begin(), block.left.end());
            in.left[0] = 0.0f;
        }
        // One round of the loop is the key's delay plus one sample: the comb's output
        // enters the ring in the sample after it is read.
        const double f = c.frequency(kA440Key);
        const double expected = rate / f + 1.0;
        EXPECT_NEAR(ringPeriod(out), expected, 0.01) << c.file << ": " << f << " Hz";
    }
}

// Scala pairs in a program's tuning field: the scale's path, its terminator, then "kbm:" and
// the mapping's path (without a folder when it lies beside the scale).
void setTuningField(Chunk& chunk, const std::string& bytes, int program = 0) {
    ASSERT_LE(bytes.size(), 200u);
    std::uint8_t* field = chunk.bytes().data() + program * kRecordSize + kPathOffset;
    std::memset(field, 0, 200);
    std::memcpy(field, bytes.data(), bytes.size());
}

std::string tuningField(Chunk chunk, int program = 0) {
    const auto* field = chunk.bytes().data() + program * kRecordSize + kPathOffset;
    std::string bytes(reinterpret_cast<const char*>(field), 200);
    return bytes.substr(0, bytes.find_last_not_of('\0') + 1);
}

std::string scalaPair(const std::string& scale, const std::string& mapping) {
    return scale + std::string(1, '\0') + "kbm:" + mapping;
}

// just7.scl on the white keys (white_keys.kbm): C4 = 264 Hz, A4 = 440 Hz; a black key rings
// at the pitch of the white key below it.
double justWhiteKeyFrequency(int key) {
    static const double ratio[7] = {1.0, 9.0 / 8, 5.0 / 4, 4.0 / 3, 3.0 / 2, 5.0 / 3, 15.0 / 8};
    static const int degree[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
    const int t = key + 12 - 60;
    const int octave = t >= 0 ? t / 12 : -((11 - t) / 12);
    return 264.0 * std::pow(2.0, octave) * ratio[degree[t - 12 * octave]];
}

// just7.scl alone: degree 0 on note 60 at 261.626 Hz, one degree per key.
double justLinearFrequency(int key) {
    static const double ratio[7] = {1.0, 9.0 / 8, 5.0 / 4, 4.0 / 3, 3.0 / 2, 5.0 / 3, 15.0 / 8};
    const int t = key + 12 - 60;
    const int period = t >= 0 ? t / 7 : -((6 - t) / 7);
    return 261.6255653005986 * std::pow(2.0, period) * ratio[t - 7 * period];
}

TEST(ScalaTunings, AChunkNamingAPairRetunesTheKeysAndRingsThere) {
    const float rate = 44100.0f;
    constexpr int kMiddleC = 48;  // note 60: 264 Hz here, 261.63 Hz in the standard tuning
    ScriptedDialog dialog;
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    plugin->setSampleRate(rate);
    plugin->resume();
    const Chunk bank = restoreBank(*plugin, [&](Chunk& b) {
        setTuningField(b, scalaPair(fixture("just7.scl"), "white_keys.kbm"));
        ringingSoloKey(b, kMiddleC);
    });
    EXPECT_EQ(dialog.callCount(), 0u);
    expectPitches(bank, justWhiteKeyFrequency);
    expectPitchPage(*plugin);

    StereoBuffer in(1024);
    StereoBuffer block(1024);
    in.left[0] = 1.0f;
    std::vector<float> out;
    for (int b = 0; b < 2; ++b) {
        plugin->processReplacing(in.get(), block.get(), 1024);
        out.insert(out.end(), block.left.begin(), block.left.end());
        in.left[0] = 0.0f;
    }
    EXPECT_NEAR(ringPeriod(out), rate / 264.0 + 1.0, 0.01);
}

TEST(ScalaTunings, FieldsLoadAsTheyNameTheirFiles) {
    const std::string garbage = std::string(1, '\0') + "kbm:white_keys.kbm";
    const struct {
        const char* what;
        std::string field;
        double (*frequency)(int);
    } cases[] = {
        {"a pair", scalaPair(fixture("just7.scl"), "white_keys.kbm"), justWhiteKeyFrequency},
        {"a pair with the mapping's full path",
         scalaPair(fixture("just7.scl"), fixture("white_keys.kbm")), justWhiteKeyFrequency},
        {"a scale alone takes the default mapping", fixture("just7.scl"), justLinearFrequency},
        {"a scale with text after its terminator",
         fixture("just7.scl") + std::string(1, '\0') + "notes about it", justLinearFrequency},
        {"a .tun map whatever follows it", fixture("just.tun") + garbage, justFrequency},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedDialog dialog;
        auto plugin = loadPlugin();
        ASSERT_NE(plugin, nullptr);
        const Chunk bank = restoreBank(*plugin, [&](Chunk& b) { setTuningField(b, c.field); });
        EXPECT_EQ(dialog.callCount(), 0u);
        expectPitches(bank, c.frequency);
        EXPECT_EQ(tuningField(bank), c.field) << "the field is kept byte for byte";
    }
}

TEST(ScalaTunings, APairTravelsInAChunkToAFreshInstance) {
    ScriptedDialog dialog;
    std::vector<std::uint8_t> saved;
    {
        auto first = loadPlugin();
        ASSERT_NE(first, nullptr);
        restoreBank(*first, [](Chunk& b) {
            setTuningField(b, scalaPair(fixture("just7.scl"), "white_keys.kbm"), 4);
        });
        first->setProgram(4);
        saved = first->getChunk(true);
    }
    auto fresh = loadPlugin();
    ASSERT_NE(fresh, nullptr);
    ASSERT_EQ(fresh->setChunk(saved, true), 1);
    const Chunk program(fresh->getChunk(true));
    EXPECT_EQ(tuningField(program), scalaPair(fixture("just7.scl"), "white_keys.kbm"));
    expectPitches(program, justWhiteKeyFrequency);
    EXPECT_EQ(dialog.callCount(), 0u);
}

// A chunk made before programs could name Scala files: each program loads as it did, and the
// bank comes back unchanged, byte for byte.
TEST(ScalaTunings, ChunksMadeBeforeLoadAsBefore) {
    ScriptedDialog dialog;
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    Chunk bank(plugin->getChunk(false));
    // What older versions left in the field after a map's path: stale bytes of longer paths.
    setTuningField(bank, fixture("just.tun") + std::string(1, '\0') + "/old/longer/path.tun", 0);
    setTuningField(bank, fixture("octave_up.tun") + std::string(1, '\0') + "kbm:x.kbm", 1);
    for (int p = 0; p < 2; ++p) {
        for (int k = 0; k < 88; ++k) {
            bank.setKey(
                k, kPitch,
                static_cast<float>(pitchValue(p == 0 ? justFrequency(k) : octaveUpFrequency(k))),
                p);
        }
        bank.setGlobal(kEditorPage, 0.0f, p);
    }
    ASSERT_EQ(plugin->setChunk(bank.bytes(), false), 1);
    EXPECT_EQ(plugin->getChunk(false), bank.bytes());
    plugin->setProgram(1);
    plugin->setProgram(0);
    EXPECT_EQ(plugin->getChunk(false), bank.bytes());
    EXPECT_EQ(dialog.callCount(), 0u);

    // A fresh instance's own bank, restored into another, comes back unchanged.
    auto other = loadPlugin();
    ASSERT_NE(other, nullptr);
    const auto defaults = other->getChunk(false);
    ASSERT_EQ(plugin->setChunk(defaults, false), 1);
    EXPECT_EQ(plugin->getChunk(false), defaults);
}

// The chooser program's arguments and answers, and paths as a Linux desktop gives them.
#ifndef _WIN32
TEST(TuningMaps, MissingFileAsksTheDialogAndKeepsOnlyAnExistingChoice) {
    const std::string chosen = fixture("octave_up.tun");
    const struct {
        const char* what;
        std::function<std::string(const std::string& dir)> output;
        int status;
        bool takesChoice;
    } cases[] = {
        {"a chosen file", [&](const std::string&) { return chosen + "\n"; }, 0, true},
        {"no final line end", [&](const std::string&) { return chosen; }, 0, true},
        {"only the first line", [&](const std::string&) { return chosen + "\nmore\n"; }, 0, true},
        {"cancel", [](const std::string&) { return std::string(); }, 1, false},
        {"a path but status 1", [&](const std::string&) { return chosen + "\n"; }, 1, false},
        {"status 0 but no path", [](const std::string&) { return std::string("\n"); }, 0, false},
        {"a missing file", [](const std::string& d) { return d + "/gone.tun\n"; }, 0, false},
        {"a folder", [](const std::string& d) { return d + "\n"; }, 0, false},
        {"longer than the path field",
         [](const std::string& d) {
             const std::string path = d + "/" + std::string(220 - d.size(), 'x') + ".tun";
             std::ofstream(path) << "[Exact Tuning]\nbasefreq = 16.351597831287414\n";
             return path + "\n";
         },
         0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedDialog dialog;
        dialog.answer(c.output(dialog.dir()), c.status);
        auto plugin = loadPlugin();
        ASSERT_NE(plugin, nullptr);
        const std::string missing = dialog.dir() + "/missing.tun";
        const Chunk bank = restoreBank(*plugin, [&](Chunk& b) { setTuningPath(b, missing); });

        const auto calls = dialog.calls();
        ASSERT_EQ(calls.size(), 1u);
        const std::vector<std::string> expectedArgs = {
            "--file-selection", std::string("--title=") + kTitle,
            "--file-filter=TUN files (*.tun) | *.tun", "--filename=" + missing};
        EXPECT_EQ(calls[0], expectedArgs);
        if (c.takesChoice) {
            EXPECT_EQ(bank.tuningPath(), chosen);
            expectPitches(bank, octaveUpFrequency);
        } else {
            // A map found nowhere keeps its name; the keys play the standard tuning.
            EXPECT_EQ(bank.tuningPath(), missing);
            expectPitches(bank, standardFrequency);
        }
        expectPitchPage(*plugin);
    }
}

// A pair whose file no longer reads asks for that file, with the dialog for its kind; the
// other file of the pair stays.
TEST(ScalaTunings, AMissingFileOfAPairIsAskedForByItsKind) {
    const struct {
        const char* what;
        const char* program;
        bool scaleMissing;
        bool choose;
        std::vector<std::string> (*args)(const std::string& missing);
    } cases[] = {
        {"the mapping, chosen", "zenity", false, true,
         [](const std::string& missing) {
             return std::vector<std::string>{
                 "--file-selection", "--title=Open a Scala Keyboard Mapping",
                 "--file-filter=Scala keyboard mappings (*.kbm) | *.kbm", "--filename=" + missing};
         }},
        {"the scale, cancelled", "zenity", true, false,
         [](const std::string& missing) {
             return std::vector<std::string>{"--file-selection", "--title=Open a Scala Scale",
                                             "--file-filter=Scala scales (*.scl) | *.scl",
                                             "--filename=" + missing};
         }},
        {"the scale, chosen in kdialog", "kdialog", true, true,
         [](const std::string& missing) {
             return std::vector<std::string>{"--getopenfilename", missing,
                                             "*.scl|Scala scales (*.scl)", "--title",
                                             "Open a Scala Scale"};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedDialog dialog(c.program);
        const std::string scale =
            c.scaleMissing ? dialog.dir() + "/gone.scl" : fixture("just7.scl");
        const std::string mapping =
            c.scaleMissing ? fixture("white_keys.kbm") : dialog.dir() + "/gone.kbm";
        const std::string missing = c.scaleMissing ? scale : mapping;
        if (c.choose)
            dialog.choose(c.scaleMissing ? fixture("just7.scl") : fixture("white_keys.kbm"));
        auto plugin = loadPlugin();
        ASSERT_NE(plugin, nullptr);
        const Chunk bank =
            restoreBank(*plugin, [&](Chunk& b) { setTuningField(b, scalaPair(scale, mapping)); });
        const auto calls = dialog.calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0], c.args(missing));
        if (c.choose) {
            EXPECT_EQ(tuningField(bank), scalaPair(fixture("just7.scl"), "white_keys.kbm"));
            expectPitches(bank, justWhiteKeyFrequency);
        } else {
            EXPECT_EQ(tuningField(bank), scalaPair(scale, mapping)) << "the pair is kept";
            expectPitches(bank, standardFrequency);
        }
        expectPitchPage(*plugin);
    }
}

TEST(TuningMaps, TuningCommandAsksEvenWhenTheStoredFileReads) {
    const struct {
        std::optional<std::string> choice;
        std::string path;
        double (*frequency)(int);
    } cases[] = {
        {std::nullopt, "", justFrequency},  // cancel: the path goes, the file's tuning stays
        {fixture("octave_up.tun"), fixture("octave_up.tun"), octaveUpFrequency},
    };
    for (const auto& c : cases) {
        ScriptedDialog dialog;
        auto plugin = loadPlugin();
        ASSERT_NE(plugin, nullptr);
        restoreBank(*plugin, [](Chunk& b) { setTuningPath(b, fixture("just.tun")); });
        ASSERT_EQ(dialog.callCount(), 0u);
        if (c.choice) dialog.choose(*c.choice);
        plugin->setParameter(kEditorPage, 0.5f);

        plugin->setParameter(kTuningCommand, 0.0f);
        const auto calls = dialog.calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].back(), "--filename=" + fixture("just.tun"));
        Chunk program(plugin->getChunk(true));
        EXPECT_EQ(program.tuningPath(), c.path);
        expectPitches(program, c.frequency);
        expectPitchPage(*plugin);

        // The next program change reads the path as it now stands.
        plugin->setProgram(0);
        EXPECT_EQ(dialog.callCount(), 1u);
        expectPitches(Chunk(plugin->getChunk(true)),
                      c.choice ? octaveUpFrequency : standardFrequency);
    }
}
#endif  // _WIN32

#ifdef _WIN32
// Windows' own kinds of path that are not files, each reached by a bank chunk and by a program
// change: the call returns at once as after a failed open (the dialog asks and is cancelled,
// the path is kept, the keys get the standard tuning).
TEST(TuningMaps, DevicesPipesAndFoldersFailAtOnceAsAnOpenDoes) {
    // A pipe whose server waits: the open succeeds at once and a read would wait for ever.
    const std::string pipe = "\\\\.\\pipe\\korvelin-map-" + std::to_string(GetCurrentProcessId());
    const HANDLE server = CreateNamedPipeA(pipe.c_str(), PIPE_ACCESS_DUPLEX,
                                           PIPE_TYPE_BYTE | PIPE_WAIT, 8, 512, 512, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("korvelin-maps-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(dir / "folder.tun");
    const std::string big = (dir / "big.tun").string();
    std::ofstream(big).close();
    std::filesystem::resize_file(big, std::uintmax_t{1} << 30);

    const std::string paths[] = {"NUL", "CON", "COM1", pipe, (dir / "folder.tun").string(), big};
    for (const bool programChange : {false, true}) {
        for (const std::string& path : paths) {
            SCOPED_TRACE(path + (programChange ? " through a program change" : " through a chunk"));
            ScriptedDialog dialog;
            auto plugin = loadPlugin();
            ASSERT_NE(plugin, nullptr);
            restoreBank(*plugin, [&](Chunk& b) { setTuningPath(b, path, programChange ? 3 : 0); });
            if (programChange) {
                EXPECT_EQ(dialog.callCount(), 0u);
                plugin->setParameter(kEditorPage, 0.5f);
                plugin->setProgram(3);
            }
            EXPECT_EQ(dialog.callCount(), 1u) << "the read failed, so the dialog asks";
            const Chunk program(plugin->getChunk(true));
            EXPECT_EQ(program.tuningPath(), path) << "the name stays";
            expectPitches(program, standardFrequency);
            expectPitchPage(*plugin);
        }
    }
    CloseHandle(server);
    std::filesystem::remove_all(dir);
}
#endif

TEST(TuningMaps, OtherCommandValuesChangeNothing) {
    ScriptedDialog dialog;
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    restoreBank(*plugin, [](Chunk& b) { setTuningPath(b, fixture("just.tun")); });
    plugin->setParameter(kEditorPage, 0.5f);
    const auto before = plugin->getChunk(false);
    for (float value :
         {0.5f, 1.0f, -0.5f, -2.0f, 1e-30f, std::numeric_limits<float>::quiet_NaN()}) {
        plugin->setParameter(kTuningCommand, value);
        EXPECT_EQ(plugin->getChunk(false), before) << value;
        EXPECT_EQ(plugin->getParameter(kEditorPage), 0.5f) << value;
        EXPECT_EQ(plugin->getParameter(kTuningCommand), 0.0f) << "never stored";
    }
    EXPECT_EQ(dialog.callCount(), 0u);
}

#ifndef _WIN32
TEST(TuningMaps, ProgramChangeToAMissingFileOpensTheDialog) {
    ScriptedDialog dialog;
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    const std::string missing = dialog.dir() + "/missing.tun";
    restoreBank(*plugin, [&](Chunk& b) {
        setTuningPath(b, missing, 3);
        setTuningPath(b, fixture("just.tun"), 5);
        b.setGlobal(kEditorPage, 0.5f, 3);
    });
    EXPECT_EQ(dialog.callCount(), 0u) << "program 0 has no map";

    plugin->setProgram(5);
    EXPECT_EQ(dialog.callCount(), 0u);
    expectPitches(Chunk(plugin->getChunk(true)), justFrequency);

    plugin->setProgram(3);
    ASSERT_EQ(dialog.callCount(), 1u);
    EXPECT_EQ(dialog.calls()[0].back(), "--filename=" + missing);
    const Chunk bank(plugin->getChunk(false));
    EXPECT_EQ(bank.tuningPath(3), missing) << "a cancel keeps the name of a map found nowhere";
    EXPECT_EQ(bank.tuningPath(5), fixture("just.tun"));
    expectPitches(bank, standardFrequency, 3);
    expectPitchPage(*plugin);

    plugin->setProgram(3);
    EXPECT_EQ(dialog.callCount(), 2u) << "the kept name is looked for again";
}

TEST(TuningMaps, WithoutDisplayOrChooserTheDialogCancelsAtOnce) {
    const struct {
        const char* what;
        std::optional<std::string> x11;
        std::optional<std::string> wayland;
        bool hideChooser;
        bool asked;
    } cases[] = {
        {"no display", std::nullopt, std::nullopt, false, false},
        {"empty display names", "", "", false, false},
        {"no chooser on PATH", ":0", std::nullopt, true, false},
        {"a Wayland display", std::nullopt, "wayland-0", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedDialog dialog;
        dialog.choose(fixture("octave_up.tun"));  // what the chooser would say if it ran
        dialog.setDisplay(c.x11, c.wayland);
        if (c.hideChooser) dialog.hideChooser();
        auto plugin = loadPlugin();
        ASSERT_NE(plugin, nullptr);
        restoreBank(*plugin, [](Chunk& b) { setTuningPath(b, fixture("just.tun")); });
        plugin->setParameter(kTuningCommand, 0.0f);
        EXPECT_EQ(dialog.callCount(), c.asked ? 1u : 0u);
        Chunk program(plugin->getChunk(true));
        EXPECT_EQ(program.tuningPath(), c.asked ? fixture("octave_up.tun") : "");
        expectPitches(program, c.asked ? octaveUpFrequency : justFrequency);
    }
}

TEST(TuningMaps, PathsReachTheChooserAsTheyStand) {
    const struct {
        const char* program;
        const char* name;  // inside the test's folder, or relative when it starts with "-"
        std::function<std::vector<std::string>(const std::string& path)> args;
    } cases[] = {
        {"zenity", "/it's $(touch INJECTED) `touch INJECTED`; touch INJECTED.tun",
         [](const std::string& path) {
             return std::vector<std::string>{"--file-selection", std::string("--title=") + kTitle,
                                             "--file-filter=TUN files (*.tun) | *.tun",
                                             "--filename=" + path};
         }},
        {"kdialog", "/it's $(touch INJECTED) `touch INJECTED`; touch INJECTED.tun",
         [](const std::string& path) {
             return std::vector<std::string>{"--getopenfilename", path, "*.tun|TUN files (*.tun)",
                                             "--title", kTitle};
         }},
        {"kdialog", "--help.tun",
         [](const std::string& path) {
             return std::vector<std::string>{"--getopenfilename", "./" + path,
                                             "*.tun|TUN files (*.tun)", "--title", kTitle};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.name);
        ScriptedDialog dialog(c.program);
        const std::string stored = c.name[0] == '-' ? c.name : dialog.dir() + c.name;
        auto plugin = loadPlugin();
        ASSERT_NE(plugin, nullptr);
        restoreBank(*plugin, [&](Chunk& b) { setTuningPath(b, stored); });
        const auto calls = dialog.calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0], c.args(stored));
        EXPECT_FALSE(std::filesystem::exists(dialog.dir() + "/INJECTED"));
        EXPECT_FALSE(std::filesystem::exists("INJECTED"));
    }
}

std::size_t openDescriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

void (*handlerOf(int signal))(int) {
    struct sigaction current;
    ::sigaction(signal, nullptr, &current);
    return current.sa_handler;
}

TEST(TuningMaps, DialogLeavesTheHostAsItWas) {
    // Hosts that ignore SIGCHLD leave no exit status to collect; the choice still counts.
    for (auto childHandler : {SIG_DFL, SIG_IGN}) {
        SCOPED_TRACE(childHandler == SIG_IGN ? "SIGCHLD ignored" : "SIGCHLD default");
        struct sigaction host = {};
        host.sa_handler = childHandler;
        struct sigaction before;
        ASSERT_EQ(::sigaction(SIGCHLD, &host, &before), 0);
        ScriptedDialog dialog;
        dialog.choose(fixture("octave_up.tun"));
        auto plugin = loadPlugin();
        ASSERT_NE(plugin, nullptr);
        const std::size_t descriptors = openDescriptors();

        plugin->setParameter(kTuningCommand, 0.0f);
        EXPECT_EQ(dialog.callCount(), 1u);
        EXPECT_EQ(Chunk(plugin->getChunk(true)).tuningPath(), fixture("octave_up.tun"));
        EXPECT_EQ(openDescriptors(), descriptors) << "both pipe ends are closed";
        EXPECT_EQ(handlerOf(SIGCHLD), childHandler);
        EXPECT_EQ(handlerOf(SIGPIPE), SIG_DFL);
        ::sigaction(SIGCHLD, &before, nullptr);
    }
}

// A Unix socket bound at a path; the socket file stays when the descriptor goes.
void bindSocket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path) << path;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
    EXPECT_EQ(::listen(fd, 1), 0);
    ::close(fd);
}

// Each kind of path that once kept a host waiting, reached by every call that reads a map:
// the call returns at once, as after a failed open: the dialog asks (and is cancelled), the
// path is kept and the keys play the standard tuning, while the program keeps its pitches.
TEST(TuningMaps, PathsThatAreNotRegularFilesFailAtOnceAsAnOpenDoes) {
    const struct {
        const char* what;
        std::function<void(const std::string& path)> make;
    } kinds[] = {
        {"a link to /dev/zero",
         [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); }},
        {"a pipe without writer",
         [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"a socket", bindSocket},
        {"a folder", [](const std::string& p) { std::filesystem::create_directory(p); }},
        {"a gibibyte file, all hole",
         [](const std::string& p) {
             std::ofstream(p).close();
             std::filesystem::resize_file(p, std::uintmax_t{1} << 30);
         }},
        {"a byte over 1 MiB",
         [](const std::string& p) {
             std::ofstream(p) << "[Tuning]\n" << std::string(1024 * 1024 - 8, '\n');
         }},
    };
    // Each route takes the path to the reader its own way; `before` runs before the path is
    // made what the case makes it.
    const struct {
        const char* what;
        std::function<void(host::Plugin&, const std::string& path)> before;
        std::function<void(host::Plugin&, const std::string& path)> call;
        double (*pitches)(int);  // the pitches the program holds when the read fails
    } routes[] = {
        {"a bank chunk", [](host::Plugin&, const std::string&) {},
         [](host::Plugin& plugin, const std::string& path) {
             restoreBank(plugin, [&](Chunk& b) { setTuningPath(b, path); });
         },
         standardFrequency},
        {"a program change",
         [](host::Plugin& plugin, const std::string& path) {
             restoreBank(plugin, [&](Chunk& b) { setTuningPath(b, path, 3); });
         },
         [](host::Plugin& plugin, const std::string&) { plugin.setProgram(3); }, standardFrequency},
        {"the tuning command",
         [](host::Plugin& plugin, const std::string& path) {
             // The map reads well when it is stored; by the command it is what the case made.
             std::filesystem::copy_file(fixture("just.tun"), path);
             restoreBank(plugin, [&](Chunk& b) { setTuningPath(b, path); });
             expectPitches(Chunk(plugin.getChunk(true)), justFrequency);
             std::filesystem::remove(path);
         },
         [](host::Plugin& plugin, const std::string&) {
             plugin.setParameter(kTuningCommand, -1.0f);
         },
         justFrequency},
    };
    for (const auto& route : routes) {
        for (const auto& kind : kinds) {
            SCOPED_TRACE(std::string(kind.what) + " through " + route.what);
            ScriptedDialog dialog;
            auto plugin = loadPlugin();
            ASSERT_NE(plugin, nullptr);
            const std::string path = dialog.dir() + "/map.tun";
            route.before(*plugin, path);
            ASSERT_EQ(dialog.callCount(), 0u);
            kind.make(path);
            plugin->setParameter(kEditorPage, 0.5f);

            host::Plugin* const raw = plugin.get();
            if (!returnsBeforeDeadline([call = route.call, raw, path] { call(*raw, path); })) {
                ADD_FAILURE() << "the call did not return";
                plugin.release();  // still inside the plug-in
                continue;
            }
            const auto calls = dialog.calls();
            EXPECT_EQ(calls.size(), 1u) << "the read failed, so the dialog asks";
            if (!calls.empty()) {
                EXPECT_EQ(calls[0].back(), "--filename=" + path);
            }
            const Chunk program(plugin->getChunk(true));
            EXPECT_EQ(program.tuningPath(), path);
            expectPitches(program, route.pitches);
            expectPitchPage(*plugin);
        }
    }
}

TEST(TuningMaps, UnusableFrequenciesNeverReachTheEngine) {
    const double soaring = kStandardBase * std::pow(2.0, 1000000.0 / 1200.0);
    const double vanishing = kStandardBase * std::pow(2.0, -1000000.0 / 1200.0);
    const struct {
        const char* file;
        bool asksDialog;  // the read fails; the dialog answers with the same file
        double topKeyFrequency;
    } cases[] = {
        {"zero_base.tun", true, standardFrequency(kTopKey)},
        {"zero_base_then_error.tun", true, standardFrequency(kTopKey)},
        {"negative_base_then_error.tun", true, standardFrequency(kTopKey)},
        {"vanishing_top.tun", false, vanishing},
        {"soaring_top.tun", false, soaring},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ScriptedDialog dialog;
        dialog.choose(fixture(c.file));
        auto plugin = loadPlugin();
        ASSERT_NE(plugin, nullptr);
        plugin->setSampleRate(44100.0f);
        plugin->resume();
        const Chunk bank = restoreBank(*plugin, [&](Chunk& b) {
            setTuningPath(b, fixture(c.file));
            b.setAllKeys(kLevel, 1.0f);
        });
        EXPECT_EQ(dialog.callCount(), c.asksDialog ? 1u : 0u);
        EXPECT_EQ(bank.tuningPath(), fixture(c.file)) << "a chosen file is kept even if it fails";
        for (int k = 0; k < kTopKey; ++k) {
            EXPECT_NEAR(bank.key(k, kPitch), pitchValue(standardFrequency(k)), 1e-6) << k;
        }
        EXPECT_NEAR(bank.key(kTopKey, kPitch), pitchValue(c.topKeyFrequency), 1e-4);

        StereoBuffer in(512);
        StereoBuffer out(512);
        for (int n = 0; n < 512; ++n) in.left[n] = in.right[n] = (n % 7 == 0) ? 0.5f : -0.1f;
        for (int b = 0; b < 20; ++b) {
            plugin->processReplacing(in.get(), out.get(), 512);
            for (int n = 0; n < 512; ++n) {
                ASSERT_TRUE(std::isfinite(out.left[n]) && std::isfinite(out.right[n]))
                    << "block " << b << " sample " << n;
            }
        }
    }
}
#endif  // _WIN32

}  // namespace
}  // namespace korvelin::testing

#ifndef _WIN32
namespace korvelin::testing {
namespace {

// While the user looks at the dialog, other threads of the host go on: automation
// and program queries are not kept waiting until the dialog closes.
TEST(TuningDialog, OtherThreadsAreNotKeptWaitingByTheUser) {
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("korvelin-modal-" + std::to_string(::getpid())))
            .string();
    std::filesystem::create_directories(dir + "/bin");
    {
        std::ofstream script(dir + "/bin/zenity");
        // Says it was asked, then waits (at most 20 s) for the test to let it go, and cancels.
        script << "#!/bin/sh\n: > '" << dir << "/asked'\n"
               << "i=0; while [ ! -e '" << dir << "/go' ] && [ $i -lt 200 ]; do "
               << "/bin/sleep 0.1; i=$((i+1)); done\nexit 1\n";
    }
    ::chmod((dir + "/bin/zenity").c_str(), 0755);
    const char* oldPath = std::getenv("PATH");
    const std::string savedPath = oldPath != nullptr ? oldPath : "";
    ::setenv("PATH", (dir + "/bin").c_str(), 1);
    ::setenv("DISPLAY", ":0", 1);

    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    std::thread user([&] { plugin->setParameter(43, 0.0f); });
    for (int i = 0; i < 200 && !std::filesystem::exists(dir + "/asked"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(std::filesystem::exists(dir + "/asked"));
    auto other = std::async(std::launch::async, [&] {
        plugin->setParameter(kFeedbackDistortion, 0.75f);
        return plugin->getProgram();
    });
    const bool answered = other.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    std::ofstream(dir + "/go").put('1');
    user.join();
    EXPECT_TRUE(answered) << "a parameter change waited for the dialog";
    EXPECT_EQ(other.get(), 0);
    EXPECT_EQ(plugin->getParameter(kFeedbackDistortion), 0.75f);
    EXPECT_EQ(plugin->getParameter(kEditorPage), 0.0f) << "the load still ends on the pitch page";

    ::setenv("PATH", savedPath.c_str(), 1);
    ::unsetenv("DISPLAY");
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace korvelin::testing
#endif
