/*
 * Runs the effect inside the test process behind a fake host and a scripted file dialog. The
 * harness redirects the settings folder, builds the effect on the recording callback, then opens
 * the editor and idles once. Tests act through the dispatcher, and what the effect asks of its
 * host collects in one process-wide list shared by successive harnesses. Mouse input is queued on
 * the window and takes effect during an idle.
 */
#include "tests/editor/editor_harness.h"

#include <cstdlib>
#include <filesystem>
#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

namespace korvelin::testing {

// The host callback is a plain function pointer with no place for an object, so it finds its state
// through this single instance.
RecordingHost& RecordingHost::instance() {
    static RecordingHost host;
    return host;
}

vst2::intptr VST2_CALL RecordingHost::callback(vst2::AEffect* /*effect*/, vst2::int32 opcode,
                                               vst2::int32 index, vst2::intptr /*value*/,
                                               void* /*ptr*/, float opt) {
    RecordingHost& host = instance();
    {
        // The lock ends with this block, before the observer runs. The mutex is not recursive, so
        // an observer that calls calls() or count() would otherwise deadlock.
        std::lock_guard<std::mutex> lock(host.mutex_);
        host.calls_.push_back({opcode, index, opt});
    }
    if (host.observer_) host.observer_(opcode);
    switch (opcode) {
        case vst2::audioMasterVersion:
            return 2400;
        case vst2::audioMasterAutomate:
        case vst2::audioMasterBeginEdit:
        case vst2::audioMasterEndEdit:
            return 1;
        // Other requests are still recorded, so a test can count a size request although it is
        // answered with 0.
        default:
            return 0;
    }
}

std::vector<HostCall> RecordingHost::calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

std::vector<HostCall> RecordingHost::editCalls() const {
    std::vector<HostCall> result;
    // Works on the copy that calls() makes under its own lock; taking the mutex here as well would
    // deadlock.
    for (const HostCall& c : calls()) {
        if (c.opcode == vst2::audioMasterAutomate || c.opcode == vst2::audioMasterBeginEdit ||
            c.opcode == vst2::audioMasterEndEdit) {
            result.push_back(c);
        }
    }
    return result;
}

int RecordingHost::count(vst2::int32 opcode) const {
    int n = 0;
    for (const HostCall& c : calls()) n += c.opcode == opcode ? 1 : 0;
    return n;
}

void RecordingHost::setObserver(std::function<void(vst2::int32 opcode)> observer) {
    observer_ = std::move(observer);
}

void RecordingHost::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
}

bool ScriptedDialog::chooseFile(const platform::FileDialogRequest& request, char* path,
                                std::size_t size) {
    ++asked;
    lastTitle = request.title != nullptr ? request.title : "";
    lastFilter = std::string(request.filterName != nullptr ? request.filterName : "") + " | " +
                 (request.pattern != nullptr ? request.pattern : "");
    // Size 0 must be turned away here, because size - 1 below would wrap round to a huge count.
    if (answer.empty() || size == 0) return false;
    // strncpy leaves no terminator when it cuts the text, hence the next line: with size 4,
    // "abcdef" arrives as "abc".
    std::strncpy(path, answer.c_str(), size - 1);
    path[size - 1] = '\0';
    return true;
}

const std::string& testSettingsFolder() {
    // One folder per test process, so that tests running side by side, and the
    // user's own settings, never meet.
    static const std::string folder = [] {
#if defined(_WIN32)
        const auto pid = static_cast<long>(_getpid());
#else
        const auto pid = static_cast<long>(getpid());
#endif
        const std::string path =
            (std::filesystem::temp_directory_path() / ("korvelin-settings-" + std::to_string(pid)))
                .string();
#if defined(_WIN32)
        _putenv_s("APPDATA", path.c_str());
#else
        setenv("XDG_CONFIG_HOME", path.c_str(), 1);
#endif
        return path;
    }();
    return folder;
}

EditorHarness::EditorHarness(bool openEditor) {
    // Must come before the effect exists, so that no editor looks up its settings in the user's
    // own folder.
    testSettingsFolder();
    RecordingHost::instance().clear();
    effect_ = std::make_unique<CombResonatorEdit>(&RecordingHost::callback);
    effect_->setFileDialog(&dialog_);
    if (openEditor) {
        EXPECT_TRUE(open());
        idle();
    }
    // Drops the calls made while creating and opening, so a test's counts start from zero.
    RecordingHost::instance().clear();
}

EditorHarness::~EditorHarness() {
    // The host's close: the dispatcher deletes the effect, and the effect its editor.
    vst2::AEffect* e = effect_.release()->getAeffect();
    e->dispatcher(e, vst2::effClose, 0, 0, nullptr, 0.0f);
}

vst2::intptr EditorHarness::dispatch(vst2::int32 opcode, vst2::int32 index, vst2::intptr value,
                                     void* ptr, float opt) {
    return aeffect()->dispatcher(aeffect(), opcode, index, value, ptr, opt);
}

void EditorHarness::idle(int times) {
    for (int i = 0; i < times; ++i) dispatch(vst2::effEditIdle);
}

void EditorHarness::drag(std::vector<MouseState> samples) {
    window().queueDrag(std::move(samples));
    idle();
}

std::string tuningDataPath(const char* name) {
    return std::string(KORVELIN_TUNING_DATA) + "/" + name;
}

int differingPixels(const vstgui::PixelImage& a, const vstgui::PixelImage& b) {
    // The -1 keeps a size mismatch apart from 0, which means identical pictures, and keeps the
    // loops inside both images.
    if (a.width() != b.width() || a.height() != b.height()) return -1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) == b.pixel(x, y) ? 0 : 1;
    }
    return n;
}

}  // namespace korvelin::testing
