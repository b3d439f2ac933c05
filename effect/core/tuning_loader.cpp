// The tuning loader: a program's tuning map or Scala pair read and applied to
// the keys, with its dialogs, its numbered loads and the rules of the lock
// around them.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "effect/core/resonator_core.h"
#include "effect/core/text_field.h"
#include "tuning/map_search.h"

namespace korvelin {

namespace {

bool usableFrequency(double f) { return f > 0.0 && std::isfinite(f); }

const platform::FileDialogRequest kTunRequest{"Open a Scala .TUN File", "TUN files (*.tun)",
                                              "*.tun", ""};
const platform::FileDialogRequest kScaleRequest{"Open a Scala Scale", "Scala scales (*.scl)",
                                                "*.scl", ""};
const platform::FileDialogRequest kMappingRequest{"Open a Scala Keyboard Mapping",
                                                  "Scala keyboard mappings (*.kbm)", "*.kbm", ""};

platform::FileDialogRequest requestFrom(const platform::FileDialogRequest& kind,
                                        const char* initialPath) {
    platform::FileDialogRequest request = kind;
    request.initialPath = initialPath;
    return request;
}

// A file named by its bare name is read from where findMap finds it (a mapping
// that goes with a scale lies beside the scale, wherever that was found).
bool readTuning(TuningScale& scale, const TuningFiles& files) {
    const std::string path = files.path.empty() ? "" : findMap(files.path).path;
    if (files.kind == TuningFiles::Kind::kScala) {
        const std::string mapping = files.path.empty() && !files.mapping.empty()
                                        ? findMap(files.mapping).path
                                        : files.mapping;
        return scale.readScalaFiles(path.c_str(), mapping.c_str());
    }
    return scale.readTunFile(path.c_str());
}

}  // namespace

void ResonatorCore::loadTuning(bool withDialog) {
    ControlLock lock(control_);
    // However the load ends, even when another load or record wins, the editor
    // shows the tuning's texts anew.
    struct TellTheEditor {
        EditorView* view;
        ~TellTheEditor() {
            if (view != nullptr) view->tuningChanged();
        }
    } tellTheEditor{editorView_};
    const int program = program_;
    ProgramRecord& record = programs_[program];
    char path[kTuningPathBytes];
    copyField(path, sizeof path, record.tuningPath, sizeof record.tuningPath);
    char field[kTuningPathBytes];
    std::memcpy(field, record.tuningPath, sizeof field);
    const TuningFiles stored = decodeTuningField(field);

    // The scale is built aside and applied whole at the end. Reading a file and asking the
    // user both happen with the control lock let go, so that no other thread waits on a disk
    // or on the user meanwhile; the audio thread keeps the settings of before until it is back.
    // Loads of a program are numbered as they begin: only the latest one of a program writes
    // its keys, whichever finishes first.
    std::uint64_t load = ++tuningLoads_;
    tuningLoadBegun_[program] = load;
    TuningScale scale;
    bool asked = false;
    bool storedRead = false;
    char answer[kTuningPathBytes] = {};  // the field after a dialog; all zero when cancelled
    if (withDialog || stored.kind != TuningFiles::Kind::kStandard) {
        platform::FileDialog* dialog = fileDialog_;
        int depth = control_.releaseForModal();
        // The user's choice is the latest word on this program's map.
        auto beginChosenLoad = [&] {
            control_.reacquireAfterModal(depth);
            load = ++tuningLoads_;
            tuningLoadBegun_[program] = load;
            depth = control_.releaseForModal();
        };
        const bool storedReads =
            readTuning(scale, stored.kind == TuningFiles::Kind::kScala
                                  ? stored
                                  : TuningFiles{TuningFiles::Kind::kTun, path, ""});
        storedRead = storedReads;
        char chosen[kTuningPathBytes];
        if (!withDialog && stored.kind == TuningFiles::Kind::kScala) {
            if (!storedReads) {
                // The file of the pair that no longer reads is asked for, the other one kept.
                asked = true;
                TuningScale scaleAlone;
                const bool scaleReads =
                    stored.path.empty() || scaleAlone.readScalaFiles(stored.path.c_str(), "");
                TuningFiles replaced = stored;
                std::string& missing = scaleReads ? replaced.mapping : replaced.path;
                copyField(chosen, sizeof chosen, missing.c_str(), missing.size() + 1);
                const platform::FileDialogRequest request =
                    requestFrom(scaleReads ? kMappingRequest : kScaleRequest, missing.c_str());
                if (dialog != nullptr && dialog->chooseFile(request, chosen, sizeof chosen)) {
                    chosen[sizeof chosen - 1] = '\0';
                    missing = chosen;
                    if (encodeTuningField(replaced, answer)) {
                        beginChosenLoad();
                        readTuning(scale, replaced);
                    }
                }
            }
        } else if (!storedReads || withDialog) {
            asked = true;
            copyField(chosen, sizeof chosen, path, sizeof path);
            if (dialog != nullptr &&
                dialog->chooseFile(requestFrom(kTunRequest, path), chosen, sizeof chosen)) {
                chosen[sizeof chosen - 1] = '\0';
                copyField(answer, sizeof answer, chosen, sizeof chosen);
                beginChosenLoad();
                scale.readTunFile(chosen);
            }
            // A cancel keeps what the read of the stored path left in the scale.
        }
        control_.reacquireAfterModal(depth);
    }

    // A stored file found nowhere keeps its name: only a file the user chose, or a cancel of a
    // load the user asked for, replaces it, and the label says "not found".
    const bool replaced = asked && (withDialog || answer[0] != '\0');
    const bool missing = !replaced && stored.kind != TuningFiles::Kind::kStandard && !storedRead;
    if (replaced) {
        // The answer belongs to the program that asked, even if another one became current.
        std::memcpy(record.tuningPath, answer, sizeof record.tuningPath);
    } else if (std::memcmp(record.tuningPath, field, sizeof field) != 0) {
        return;  // the record was replaced meanwhile and names other files
    }
    if (tuningLoadBegun_[program] != load) return;  // a later load of this program writes it
    if (missing) {
        const std::string& named = stored.path.empty() ? stored.mapping : stored.path;
        // Cut to the name's size by setName.
        std::string label = scale.name();
        label.append(": ").append(findMap(named).found ? "cannot be read" : "not found");
        scale.setName(label.c_str());
        // The keys play what the failed read left (the standard tuning); the record keeps
        // the pitches it holds, so that saving writes back what was loaded.
        ProgramRecord kept = record;
        applyTuning(kept, scale, program_ == program);
        return;
    }
    applyTuning(record, scale, program_ == program);
}

void ResonatorCore::chooseScalaFile(ScalaFile which) {
    int program = 0;
    TuningFiles files;
    platform::FileDialog* dialog = nullptr;
    {
        ControlLock lock(control_);
        program = program_;
        files = decodeTuningField(current().tuningPath);
        dialog = fileDialog_;
    }
    if (dialog == nullptr) return;
    // A scale replaces a .tun map; a mapping alone goes with twelve equal steps.
    if (files.kind != TuningFiles::Kind::kScala) {
        files = TuningFiles{TuningFiles::Kind::kScala, "", ""};
    }
    std::string& slot = which == ScalaFile::kScale ? files.path : files.mapping;
    char chosen[kTuningPathBytes] = {};
    copyField(chosen, sizeof chosen, slot.c_str(), slot.size() + 1);
    const platform::FileDialogRequest request =
        requestFrom(which == ScalaFile::kScale ? kScaleRequest : kMappingRequest, slot.c_str());
    if (!dialog->chooseFile(request, chosen, sizeof chosen)) return;
    chosen[sizeof chosen - 1] = '\0';
    slot = chosen;

    TuningScale scale;
    if (!readTuning(scale, files)) return;
    ControlLock lock(control_);
    ProgramRecord& record = programs_[program];
    if (!encodeTuningField(files, record.tuningPath)) return;
    // The choice is the latest word on the program's tuning; a program that is no longer
    // current keeps it in its record and is tuned from it when it becomes current again.
    tuningLoadBegun_[program] = ++tuningLoads_;
    applyTuning(record, scale, program_ == program);
    if (editorView_ != nullptr) editorView_->tuningChanged();
}

void ResonatorCore::useStandardTuning() {
    ControlLock lock(control_);
    ProgramRecord& record = current();
    std::memset(record.tuningPath, 0, sizeof record.tuningPath);
    tuningLoadBegun_[program_] = ++tuningLoads_;
    TuningScale standard;
    applyTuning(record, standard, true);
    if (editorView_ != nullptr) editorView_->tuningChanged();
}

void ResonatorCore::applyTuning(ProgramRecord& record, TuningScale& scale, bool live) {
    for (int k = 0; k < kNumKeys; ++k) {
        const int note = noteOfKey(k);
        double f = scale.noteFrequency(note);
        // A value that is no frequency keeps the key on its standard pitch; any other is held
        // to what the comb can ring at when it becomes a delay (tuneKey).
        if (!usableFrequency(f)) f = standardFrequency(note);
        const float pitch = pitchValue(f);
        record.keys[k].slot[kSlotPitch] = pitch;
        if (!live) continue;
        live_.keys[k].slot[kSlotPitch] = pitch;
        tuneKey(k, f);
    }
    if (!live) return;
    tuning_ = scale;
    markChanged();
    setParameter(kEditorPage, 0.0f);
    if (editorView_ != nullptr) editorView_->loadPage(kPitchKind);
}

const char* ResonatorCore::tuningName() {
    ControlLock lock(control_);
    // A copy a saved state brought along is named after its contents' hash, 16 hexadecimal
    // digits and '-', before the user's own name (tuning_files::copyName): the label shows
    // the user's name, before the " / " of a pair and after it.
    std::string name = tuning_.name();
    for (std::size_t at = 0; at != std::string::npos;) {
        const bool hashed =
            name.size() > at + 17 && name[at + 16] == '-' &&
            std::all_of(name.begin() + static_cast<std::ptrdiff_t>(at),
                        name.begin() + static_cast<std::ptrdiff_t>(at + 16),
                        [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
        if (hashed) name.erase(at, 17);
        at = name.find(" / ", at);
        if (at != std::string::npos) at += 3;
    }
    copyText(tuningNameView_, name.c_str(), sizeof tuningNameView_);
    return tuningNameView_;
}

float ResonatorCore::mapPitch(int key) {
    if (key < 0 || key >= kNumKeys) return 0.0f;
    ControlLock lock(control_);
    const int note = noteOfKey(key);
    double f = tuning_.noteFrequency(note);
    // As a tuning load gives the key: a frequency no delay can follow is the standard pitch.
    if (!usableFrequency(f) || !std::isfinite(static_cast<float>(sampleRate_ / f))) {
        f = standardFrequency(note);
    }
    return pitchValue(f);
}

}  // namespace korvelin
