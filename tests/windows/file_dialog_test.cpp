// The tuning map's open-file dialog as Windows shows it: the plug-in opens the
// common dialog with its own settings, and takes, refuses or forgets a path as
// the user's answer says. A driver stands in for the user.
#include <windows.h>

#include <filesystem>
#include <fstream>

#include "tests/plugin/plugin_fixture.h"
#include "tests/windows/dialog_driver.h"

namespace korvelin::testing {
namespace {

using windows::DialogDriver;
using windows::DialogSighting;

constexpr int kEditorPage = 1;

// The full Windows form of a path (drive letter, backslashes), as the dialog returns it.
std::string windowsPath(const std::string& path) {
    char full[MAX_PATH] = {};
    const DWORD length = ::GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    return length > 0 && length < sizeof full ? std::string(full) : path;
}

std::string fixture(const std::string& name) {
    return windowsPath(std::string(KORVELIN_PLUGIN_DATA "/") + name);
}

double pitchValue(double frequency) { return std::log(frequency / 12.0) / std::log(682.0); }

void expectPitches(const Chunk& chunk, double factor) {
    for (int k = 0; k < 88; ++k) {
        EXPECT_NEAR(chunk.key(k, kPitch), pitchValue(factor * standardFrequency(k)), 1e-6)
            << "key " << k;
    }
}

void setTuningPath(Chunk& chunk, const std::string& path) {
    ASSERT_LT(path.size(), 200u) << path;
    std::uint8_t* field = chunk.bytes().data() + kPathOffset;
    std::memset(field, 0, 200);
    std::memcpy(field, path.data(), path.size());
}

// Restores the bank with program 0's map set to `path` and its page to 0.5, so that a
// tuning load shows by putting the page back to 0; returns the program afterwards.
Chunk restoreWithMap(host::Plugin& plugin, const std::string& path) {
    Chunk bank(plugin.getChunk(false));
    bank.setGlobal(kEditorPage, 0.5f);
    setTuningPath(bank, path);
    EXPECT_EQ(plugin.setChunk(bank.bytes(), false), 1);
    return Chunk(plugin.getChunk(true));
}

// A folder of the test's own under the system's temporary folder.
class TempFolder {
public:
    TempFolder() {
        path_ = windowsPath((std::filesystem::temp_directory_path() /
                             ("korvelin-dialog-" + std::to_string(::GetCurrentProcessId()) + "-" +
                              std::to_string(counter_++)))
                                .string());
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }

private:
    static inline int counter_ = 0;
    std::string path_;
};

// The dialog starts in the stored path's folder with its name in the name box.
void expectSettings(const DialogSighting& sighting, const std::string& startPath) {
    const std::filesystem::path start(startPath);
    EXPECT_FALSE(sighting.hasOwner) << "the dialog belongs to no window";
    EXPECT_EQ(sighting.folder, start.parent_path().string());
    EXPECT_EQ(sighting.fileName, start.filename().string());
    EXPECT_EQ(sighting.filters, std::vector<std::string>{"TUN files (*.tun)"});
    EXPECT_EQ(sighting.selectedFilter, 0);
}

// A Scala pair whose mapping is gone asks for a mapping, with the mappings' filter, in the
// folder of the missing file; the chosen one makes the pair again.
TEST(WindowsFileDialog, AMissingMappingOfAPairIsAskedForWithItsFilter) {
    TempFolder folder;
    const std::string scale = fixture("just7.scl");
    const std::string missing = folder.path() + "\\gone.kbm";
    DialogDriver dialog;
    dialog.choose(fixture("white_keys.kbm"));
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    Chunk bank(plugin->getChunk(false));
    std::uint8_t* field = bank.bytes().data() + kPathOffset;
    const std::string pair = scale + std::string(1, '\0') + "kbm:" + missing;
    ASSERT_LT(pair.size(), 200u);
    std::memset(field, 0, 200);
    std::memcpy(field, pair.data(), pair.size());
    ASSERT_EQ(plugin->setChunk(bank.bytes(), false), 1);

    const auto calls = dialog.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].title, "Open a Scala Keyboard Mapping");
    EXPECT_EQ(calls[0].folder, std::filesystem::path(missing).parent_path().string());
    EXPECT_EQ(calls[0].fileName, "gone.kbm");
    EXPECT_EQ(calls[0].filters, std::vector<std::string>{"Scala keyboard mappings (*.kbm)"});
    EXPECT_TRUE(calls[0].refusals.empty());
    Chunk program(plugin->getChunk(true));
    const std::string expected = scale + std::string(1, '\0') + "kbm:white_keys.kbm";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(program.bytes().data() + kPathOffset),
                          expected.size() + 1),
              expected + std::string(1, '\0'));
    // C4 of the just scale on the white keys is 264 Hz.
    EXPECT_NEAR(program.key(48, kPitch), pitchValue(264.0), 1e-6);
}

TEST(WindowsFileDialog, MissingStoredFileOpensTheDialogAndTakesTheAnswer) {
    TempFolder folder;
    const std::string missing = folder.path() + "\\missing.tun";
    const std::string chosen = fixture("octave_up.tun");
    const struct {
        const char* what;
        std::string choice;  // empty: cancel
        std::string path;    // the program's path afterwards
        double factor;       // of the standard frequencies
    } cases[] = {
        {"cancel", "", missing, 1.0},  // a map found nowhere keeps its name
        {"a chosen file", chosen, chosen, 2.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DialogDriver dialog;
        if (!c.choice.empty()) dialog.choose(c.choice);
        auto plugin = loadPlugin();
        ASSERT_NE(plugin, nullptr);
        const Chunk program = restoreWithMap(*plugin, missing);

        const auto calls = dialog.calls();
        ASSERT_EQ(calls.size(), 1u);
        expectSettings(calls[0], missing);
        EXPECT_TRUE(calls[0].refusals.empty());
        EXPECT_EQ(program.tuningPath(), c.path);
        expectPitches(program, c.factor);
        EXPECT_EQ(program.global(kEditorPage), 0.0f);
    }
}

TEST(WindowsFileDialog, TheChosenFileAndFolderMustExist) {
    TempFolder folder;
    std::ofstream(folder.path() + "\\stored.tun") << "not a tuning file\n";
    const std::string stored = folder.path() + "\\stored.tun";
    const std::string longName =
        folder.path() + "\\" + std::string(210 - folder.path().size(), 'x') + ".tun";
    std::ofstream(longName) << "[Exact Tuning]\nbasefreq = 16.351597831287414\n";
    const struct {
        const char* what;
        std::string choice;
        bool refused;  // the dialog itself says no
    } cases[] = {
        {"a missing file", folder.path() + "\\gone.tun", true},
        {"a missing folder", folder.path() + "\\nowhere\\gone.tun", true},
        {"a path longer than the buffer", longName, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DialogDriver dialog;
        dialog.choose(c.choice);
        auto plugin = loadPlugin();
        ASSERT_NE(plugin, nullptr);
        const Chunk program = restoreWithMap(*plugin, stored);  // unreadable: the dialog opens
        const auto calls = dialog.calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].refusals.empty(), !c.refused);
        EXPECT_EQ(program.tuningPath(), stored) << "nothing was chosen: the stored name stays";
        expectPitches(program, 1.0);
    }
}

TEST(WindowsFileDialog, ReadableMapNeedsNoDialogButTheTuningCommandAsks) {
    const std::string stored = fixture("octave_up.tun");
    DialogDriver dialog;
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    expectPitches(restoreWithMap(*plugin, stored), 2.0);
    EXPECT_EQ(dialog.callCount(), 0u);

    plugin->setParameter(kEditorPage, 0.5f);
    plugin->setParameter(kTuningCommand, 0.0f);
    const auto calls = dialog.calls();
    ASSERT_EQ(calls.size(), 1u);
    expectSettings(calls[0], stored);
    // Cancelled: the path goes, the keys keep the file's tuning.
    const Chunk program(plugin->getChunk(true));
    EXPECT_EQ(program.tuningPath(), "");
    expectPitches(program, 2.0);
    EXPECT_EQ(plugin->getParameter(kEditorPage), 0.0f);
}

}  // namespace
}  // namespace korvelin::testing
