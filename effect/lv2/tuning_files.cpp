#include "effect/lv2/tuning_files.h"

#include <cstdlib>
#include <cstring>

namespace korvelin::lv2 {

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
    if (freePath_ != nullptr) {
        freePath_->free_path(freePath_->handle, made);
    } else {
        std::free(made);
    }
    // Only an absolute path names a place of the host's: a relative one (some hosts hand the
    // name back as it came) would land wherever the host was started from.
    if (path.empty() || path.front() != '/') return {};
    return path;
}

std::string TuningFilePlace::write(const std::string& originalPath, const void* contents,
                                   std::size_t size) const {
    const std::string name = tuning_files::copyName(originalPath, contents, size);
    return tuning_files::storeCopy({hostPath(name)}, originalPath, contents, size);
}

}  // namespace korvelin::lv2
