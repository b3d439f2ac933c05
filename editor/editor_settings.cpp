#include "editor/editor_settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace korvelin {

namespace {

constexpr const char* kSizeKey = "editor-size=";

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
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return EditorSize::kAutomatic;
    // One line is all the file holds; a longer one is not ours.
    char line[64] = {};
    const std::size_t n = std::fread(line, 1, sizeof line - 1, file);
    std::fclose(file);
    line[n] = '\0';
    std::size_t end = std::strcspn(line, "\r\n");
    if (line[end] != '\0' && line[end + std::strspn(line + end, "\r\n")] != '\0') {
        return EditorSize::kAutomatic;  // more than one line
    }
    line[end] = '\0';
    const std::size_t key = std::strlen(kSizeKey);
    if (std::strncmp(line, kSizeKey, key) != 0) return EditorSize::kAutomatic;
    for (const SizeName& entry : kSizeNames) {
        if (std::strcmp(line + key, entry.name) == 0) return entry.size;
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
    // Written beside the file and renamed over it: a reader sees the old or the new file whole.
    const std::string temporary = path + ".new";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fprintf(file, "%s%s\n", kSizeKey, name) > 0;
    if (std::fclose(file) != 0 || !written) {
        std::remove(temporary.c_str());
        return false;
    }
    std::filesystem::rename(temporary, target, error);
    if (error) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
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
