#include "editor/editor_settings.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "tuning/tuning_file.h"

namespace korvelin {

namespace {

constexpr const char* kSizeKey = "editor-size=";
// Longer than any line the file holds when it is ours.
constexpr std::size_t kSettingsFileLimit = 64;

struct SizeName {
    EditorSize size;
    const char* name;
};
constexpr SizeName kSizeNames[] = {
    {EditorSize::kAutomatic, "automatic"},
    {EditorSize::kNormal, "100"},
    {EditorSize::kOneAndAHalf, "150"},
    {EditorSize::kDouble, "200"},
};

// An unset variable and an empty one look the same to the callers.
std::string fromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

}  // namespace

std::string editorSettingsPath() {
#if defined(_WIN32)
    const std::string appData = fromEnvironment("APPDATA");
    if (appData.empty()) return {};
    return appData + "\\Korvelin\\settings";
#else
    // A relative XDG_CONFIG_HOME is to be ignored, as the base directory rules say.
    const std::string config = fromEnvironment("XDG_CONFIG_HOME");
    if (!config.empty() && config.front() == '/') return config + "/korvelin/settings";
    const std::string home = fromEnvironment("HOME");
    if (home.empty()) return {};
    return home + "/.config/korvelin/settings";
#endif
}

EditorSize readEditorSize(const std::string& path) {
    if (path.empty()) return EditorSize::kAutomatic;
    // The whole file, which is one line and its end at the most: a longer one is not ours.
    std::string text;
    if (readRegularFile(path.c_str(), kSettingsFileLimit, &text) != FileRead::kRead) {
        return EditorSize::kAutomatic;
    }
    if (text.ends_with("\r\n")) {
        text.resize(text.size() - 2);
    } else if (text.ends_with('\n') || text.ends_with('\r')) {
        text.pop_back();
    }
    for (const SizeName& entry : kSizeNames) {
        if (text == std::string(kSizeKey) + entry.name) return entry.size;
    }
    return EditorSize::kAutomatic;
}

bool writeEditorSize(const std::string& path, EditorSize size) {
    if (path.empty()) return false;
    std::error_code error;
    const std::filesystem::path target(path);
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), error);
    if (error) return false;
    const char* name = "automatic";
    for (const SizeName& entry : kSizeNames) {
        if (entry.size == size) name = entry.name;
    }
    // Put in the file's place whole: a reader sees the old or the new file.
    const std::string line = std::string(kSizeKey) + name + "\n";
    return replaceFileContents(path.c_str(), line.data(), line.size());
}

int editorScale(EditorSize size, double displayDpi) {
    switch (size) {
        case EditorSize::kNormal:
            return 100;
        case EditorSize::kOneAndAHalf:
            return 150;
        case EditorSize::kDouble:
            return 200;
        case EditorSize::kAutomatic:
        default:
            return displayDpi >= 192.0 ? 200 : displayDpi >= 144.0 ? 150 : 100;
    }
}

}  // namespace korvelin
