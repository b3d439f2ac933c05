// The LV2 plug-in: the resonator core driven through LV2's calls. Control ports
// become parameter values and MIDI events the core's events, state is the bank
// chunk plus the tuning maps' contents, and the editor (lv2_ui.cpp) reaches the
// core through the instance pointer.
#include "effect/lv2/lv2_plugin.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "effect/core/midi_message.h"
#include "effect/lv2/tuning_files.h"

namespace korvelin::lv2 {

namespace {

constexpr std::uint32_t kMaxTuningFileBytes = 1u << 20;
constexpr double kNotifyInterval = 1.0 / 30.0;  // seconds between envelope reports

std::string stateKey(const char* name) { return std::string(kStatePrefix) + name; }

std::string tuningKey(int program) { return stateKey("tuning-map-") + std::to_string(program); }

std::string mappingKey(int program) {
    return stateKey("keyboard-mapping-") + std::to_string(program);
}

// A run's MIDI events as the core's, read one at a time from the sequence:
// nothing is gathered, so nothing is dropped however many come.
class SequenceEvents final : public CoreEventSource {
public:
    SequenceEvents(const LV2_Atom_Sequence* sequence, LV2_URID midiEvent)
        : midiEvent_(midiEvent),
          at_(sequence != nullptr ? lv2_atom_sequence_begin(&sequence->body) : nullptr),
          sequence_(sequence) {}

    bool next(CoreEvent* event) noexcept KORVELIN_NONBLOCKING override {
        while (sequence_ != nullptr &&
               !lv2_atom_sequence_is_end(&sequence_->body, sequence_->atom.size, at_)) {
            const LV2_Atom_Event* ev = at_;
            at_ = lv2_atom_sequence_next(at_);
            if (ev->body.type != midiEvent_ || ev->body.size == 0 || ev->body.size > 3) continue;
            std::uint8_t bytes[3] = {};
            std::memcpy(bytes, ev + 1, ev->body.size);
            const std::int64_t frame = ev->time.frames;
            if (coreEventOfMidi(frame < 0 ? 0
                                          : static_cast<std::uint32_t>(
                                                std::min<std::int64_t>(frame, UINT32_MAX)),
                                bytes, event)) {
                return true;
            }
        }
        return false;
    }

private:
    LV2_URID midiEvent_;
    LV2_Atom_Event* at_;
    const LV2_Atom_Sequence* sequence_;
};

}  // namespace

Instance::Instance(double rate, const LV2_URID_Map* map) : rate_(rate) {
    uris_.atomChunk = map->map(map->handle, LV2_ATOM__Chunk);
    uris_.atomInt = map->map(map->handle, LV2_ATOM__Int);
    uris_.atomFloat = map->map(map->handle, LV2_ATOM__Float);
    uris_.atomVector = map->map(map->handle, LV2_ATOM__Vector);
    uris_.atomObject = map->map(map->handle, LV2_ATOM__Object);
    uris_.atomSequence = map->map(map->handle, LV2_ATOM__Sequence);
    uris_.midiEvent = map->map(map->handle, LV2_MIDI__MidiEvent);
    uris_.maxBlock = map->map(map->handle, LV2_BUF_SIZE__maxBlockLength);
    uris_.nominalBlock = map->map(map->handle, LV2_BUF_SIZE__nominalBlockLength);
    uris_.bank = map->map(map->handle, stateKey("bank").c_str());
    uris_.record = map->map(map->handle, stateKey("record").c_str());
    uris_.program = map->map(map->handle, stateKey("program").c_str());
    uris_.envelopes = map->map(map->handle, stateKey("Envelopes").c_str());
    uris_.levels = map->map(map->handle, stateKey("levels").c_str());
    uris_.controllers = map->map(map->handle, stateKey("controllers").c_str());
    for (int p = 0; p < kNumPrograms; ++p) {
        uris_.tuningMap[p] = map->map(map->handle, tuningKey(p).c_str());
        uris_.keyboardMapping[p] = map->map(map->handle, mappingKey(p).c_str());
    }
}

LV2_URID Instance::tuningKeyOf(int program, tuning_files::TuningRole role) const {
    return role == tuning_files::TuningRole::kMapping ? uris_.keyboardMapping[program]
                                                      : uris_.tuningMap[program];
}

bool Instance::create() {
    core_.reset(new (std::nothrow) CoreWithEditor(this));
    if (!core_ || core_->outOfMemory()) return false;
    // A new rate re-tunes every key and its envelope lengths.
    core_->setSampleRate(static_cast<float>(rate_));
    for (int i = 0; i < kNumControlPorts; ++i) {
        applied_[i] = core_->getParameter(kControlPorts[i].parameter);
    }
    return true;
}

Instance::~Instance() = default;

void Instance::setBlockLength(int frames) {
    if (frames > 0) core_->setBlockSize(frames);
}

void Instance::connect(std::uint32_t port, void* data) {
    if (port < static_cast<std::uint32_t>(kFirstControlPort)) {
        switch (port) {
            case kPortInputLeft:
                inputs_[0] = static_cast<const float*>(data);
                break;
            case kPortInputRight:
                inputs_[1] = static_cast<const float*>(data);
                break;
            case kPortOutputLeft:
                outputs_[0] = static_cast<float*>(data);
                break;
            case kPortOutputRight:
                outputs_[1] = static_cast<float*>(data);
                break;
            case kPortEvents:
                eventsIn_ = static_cast<const LV2_Atom_Sequence*>(data);
                break;
            case kPortNotify:
                notify_ = static_cast<LV2_Atom_Sequence*>(data);
                break;
            default:
                break;
        }
        return;
    }
    if (port < static_cast<std::uint32_t>(kNumPorts)) {
        controls_[port - kFirstControlPort] = static_cast<const float*>(data);
    }
}

void Instance::activate() { core_->resume(); }

void Instance::run(std::uint32_t frames) noexcept {
    takeControlPorts();
    SequenceEvents events(frames > 0 ? eventsIn_ : nullptr, uris_.midiEvent);
    // The engine reads each sample's inputs before it writes its outputs, so the
    // host may hand the same buffers as input and output.
    core_->run(inputs_, outputs_, frames, &events);
    if (inputs_[0] == nullptr || inputs_[1] == nullptr || outputs_[0] == nullptr ||
        outputs_[1] == nullptr) {
        return;
    }
    writeNotify(frames);
}

void Instance::takeControlPorts() noexcept {
    for (int i = 0; i < kNumControlPorts; ++i) {
        if (controls_[i] == nullptr) continue;
        const float v = *controls_[i];
        // Only changes are passed on: a value the core took from elsewhere
        // (a program change, the editor) stays until the host moves the port.
        // One the control side is too busy to take now, the core keeps for later.
        if (std::memcmp(&v, &applied_[i], sizeof v) == 0) continue;
        core_->setParameterFromAudio(kControlPorts[i].parameter, v);
        applied_[i] = v;
    }
}

void Instance::writeNotify(std::uint32_t frames) noexcept {
    if (notify_ == nullptr) return;
    const std::uint32_t capacity = notify_->atom.size;
    // An empty sequence first, so that the host finds a valid one whatever follows.
    notify_->atom.type = uris_.atomSequence;
    notify_->atom.size = sizeof(LV2_Atom_Sequence_Body);
    notify_->body.unit = 0;
    notify_->body.pad = 0;

    framesSinceNotify_ += frames;
    if (framesSinceNotify_ < kNotifyInterval * rate_) return;
    framesSinceNotify_ = 0;

    // One object: the 88 envelope levels as a vector of floats.
    struct Report {
        LV2_Atom_Event event;
        LV2_Atom_Object_Body object;
        LV2_Atom_Property_Body property;
        LV2_Atom_Vector_Body vector;
        float levels[kNumKeys];
    };
    static_assert(sizeof(Report) % 8 == 0);
    if (capacity < sizeof(LV2_Atom_Sequence_Body) + sizeof(Report)) return;
    auto* report = reinterpret_cast<Report*>(notify_ + 1);
    report->event.time.frames = 0;
    report->event.body.type = uris_.atomObject;
    report->event.body.size = sizeof(Report) - sizeof(LV2_Atom_Event);
    report->object.id = 0;
    report->object.otype = uris_.envelopes;
    report->property.key = uris_.levels;
    report->property.context = 0;
    report->property.value.type = uris_.atomVector;
    report->property.value.size = sizeof(LV2_Atom_Vector_Body) + sizeof report->levels;
    report->vector.child_size = sizeof(float);
    report->vector.child_type = uris_.atomFloat;
    // Not envelopeLevels(): its copy belongs to the editor's thread.
    for (int k = 0; k < kNumKeys; ++k) report->levels[k] = core_->envelopeLevel(k);
    notify_->atom.size += sizeof(Report);
}

LV2_State_Status Instance::save(LV2_State_Store_Function store, LV2_State_Handle handle,
                                const LV2_Feature* const* /*features*/) {
    std::vector<ProgramRecord> bank(kNumPrograms);
    const std::int32_t program = core_->copyBank(bank.data());
    LV2_State_Status status = store(handle, uris_.bank, bank.data(), kBankChunkSize,
                                    uris_.atomChunk, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
    if (status != LV2_STATE_SUCCESS) return status;
    status = store(handle, uris_.program, &program, sizeof program, uris_.atomInt,
                   LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
    if (status != LV2_STATE_SUCCESS) return status;

    // The assignments of MIDI Learn: per controller number the parameter, -1 for none.
    if (core_->hasControllers()) {
        const ResonatorCore::ControllerMap map = core_->controllerMap();
        status = store(handle, uris_.controllers, map.data(), map.size(), uris_.atomChunk,
                       LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
        if (status != LV2_STATE_SUCCESS) return status;
    }

    // The contents of each tuning file a program names (a map, or a Scala scale
    // and its mapping), once per file, so that a session keeps its tunings on a
    // machine that lacks the files.
    for (const TuningMapContents& map : readTuningMaps(bank.data(), kMaxTuningFileBytes)) {
        store(handle, tuningKeyOf(map.program, map.role), map.bytes.data(), map.bytes.size(),
              uris_.atomChunk, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
    }
    return LV2_STATE_SUCCESS;
}

LV2_State_Status Instance::restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                                   const LV2_Feature* const* features) {
    std::size_t size = 0;
    std::uint32_t type = 0;
    std::uint32_t flags = 0;

    std::int32_t program = -1;
    const void* value = retrieve(handle, uris_.program, &size, &type, &flags);
    if (value != nullptr && type == uris_.atomInt && size == sizeof program) {
        std::memcpy(&program, value, sizeof program);
        if (program < 0 || program >= kNumPrograms) return LV2_STATE_ERR_BAD_TYPE;
    }

    value = retrieve(handle, uris_.bank, &size, &type, &flags);
    if (value == nullptr) {
        if (program < 0) return LV2_STATE_ERR_NO_PROPERTY;
        const void* record = retrieve(handle, uris_.record, &size, &type, &flags);
        if (record == nullptr) {
            // A preset of the bundle: only a program number, chosen as a program change.
            core_->setProgram(program);
            return LV2_STATE_SUCCESS;
        }
        // A preset that brings its own program (the factory bank's): its record
        // replaces that program's, with its files written from the preset where
        // the record's paths do not lead to them, then the program change.
        if (type != uris_.atomChunk || size != kProgramChunkSize) return LV2_STATE_ERR_BAD_TYPE;
        // Alone in a bank of otherwise empty fields, the record is the first to
        // name its files: the preset files them under its program.
        std::vector<ProgramRecord> lone(kNumPrograms);
        std::memcpy(&lone[program], record, kProgramChunkSize);
        placeMissingFiles(lone.data(), retrieve, handle, features);
        std::vector<ProgramRecord> bank(kNumPrograms);
        core_->copyBank(bank.data());
        bank[program] = lone[program];
        core_->restoreBank(bank.data(), program);
        return LV2_STATE_SUCCESS;
    }
    if (type != uris_.atomChunk || size != kBankChunkSize) return LV2_STATE_ERR_BAD_TYPE;
    std::vector<ProgramRecord> bank(kNumPrograms);
    std::memcpy(bank.data(), value, kBankChunkSize);

    placeMissingFiles(bank.data(), retrieve, handle, features);

    // A program change after the records are in: the saved program's values
    // and tuning become live, with its map read here, never in run().
    core_->restoreBank(bank.data(), program >= 0 ? program : core_->getProgram());
    // The session's assignments of MIDI Learn: none when it has none.
    ResonatorCore::ControllerMap map;
    map.fill(-1);
    value = retrieve(handle, uris_.controllers, &size, &type, &flags);
    if (value != nullptr && type == uris_.atomChunk && size == map.size()) {
        std::memcpy(map.data(), value, map.size());
    }
    core_->setControllerMap(map);
    return LV2_STATE_SUCCESS;
}

void Instance::placeMissingFiles(ProgramRecord* bank, LV2_State_Retrieve_Function retrieve,
                                 LV2_State_Handle handle, const LV2_Feature* const* features) {
    // A tuning file that is not where the program says is written from the
    // saved contents, and the program is pointed at the copy.
    const TuningFilePlace place(features, makePath_, freePath_);
    placeMissingMaps(
        bank,
        [&place](const std::string& path, const void* data, std::size_t size) {
            return place.write(path, data, size);
        },
        [&](int program, tuning_files::TuningRole role, const void** data, std::size_t* size) {
            std::uint32_t type = 0;
            std::uint32_t flags = 0;
            *data = retrieve(handle, tuningKeyOf(program, role), size, &type, &flags);
            return *data != nullptr && type == uris_.atomChunk;
        });
}

void Instance::attachEditor(EditorLink* link) {
    editorLink_.store(link, std::memory_order_release);
}

void Instance::beginEdit(int index) {
    EditorLink* link = editorLink_.load(std::memory_order_acquire);
    const int port = controlPortOf(index);
    if (link != nullptr && port >= 0) link->touchPort(port, true);
}

void Instance::performEdit(int index, float value) {
    EditorLink* link = editorLink_.load(std::memory_order_acquire);
    const int port = controlPortOf(index);
    if (link != nullptr && port >= 0) link->writePort(port, value);
}

void Instance::endEdit(int index) {
    EditorLink* link = editorLink_.load(std::memory_order_acquire);
    const int port = controlPortOf(index);
    if (link != nullptr && port >= 0) link->touchPort(port, false);
}

bool Instance::requestEditorSize(int width, int height) {
    EditorLink* link = editorLink_.load(std::memory_order_acquire);
    return link != nullptr && link->resizeWindow(width, height);
}

void Instance::parametersChanged(Changed what) {
    EditorLink* link = editorLink_.load(std::memory_order_acquire);
    if (link == nullptr || what != Changed::kValues) return;
    for (int i = 0; i < kNumControlPorts; ++i) {
        link->writePort(kFirstControlPort + i, core_->getParameter(kControlPorts[i].parameter));
    }
}

// The descriptor's functions.
namespace {

LV2_Handle instantiate(const LV2_Descriptor* /*descriptor*/, double rate, const char* /*bundle*/,
                       const LV2_Feature* const* features) {
    const LV2_URID_Map* map = nullptr;
    const LV2_Options_Option* options = nullptr;
    for (int i = 0; features != nullptr && features[i] != nullptr; ++i) {
        if (std::strcmp(features[i]->URI, LV2_URID__map) == 0) {
            map = static_cast<const LV2_URID_Map*>(features[i]->data);
        } else if (std::strcmp(features[i]->URI, LV2_OPTIONS__options) == 0) {
            options = static_cast<const LV2_Options_Option*>(features[i]->data);
        }
    }
    if (map == nullptr || !(rate > 0.0)) return nullptr;  // the description requires urid:map
    try {
        auto* instance = new (std::nothrow) Instance(rate, map);
        if (instance == nullptr) return nullptr;
        instance->keepFeatures(features);
        if (!instance->create()) {
            delete instance;
            return nullptr;
        }
        const LV2_URID maxBlock = map->map(map->handle, LV2_BUF_SIZE__maxBlockLength);
        const LV2_URID intType = map->map(map->handle, LV2_ATOM__Int);
        for (int i = 0; options != nullptr && options[i].key != 0; ++i) {
            if (options[i].key == maxBlock && options[i].type == intType &&
                options[i].value != nullptr) {
                instance->setBlockLength(*static_cast<const std::int32_t*>(options[i].value));
            }
        }
        return instance;
    } catch (...) {
        // Memory for the programs or the engine could not be had.
        return nullptr;
    }
}

void connectPort(LV2_Handle handle, std::uint32_t port, void* data) {
    static_cast<Instance*>(handle)->connect(port, data);
}

void activate(LV2_Handle handle) { static_cast<Instance*>(handle)->activate(); }

void run(LV2_Handle handle, std::uint32_t frames) { static_cast<Instance*>(handle)->run(frames); }

void deactivate(LV2_Handle /*handle*/) {}

void cleanup(LV2_Handle handle) { delete static_cast<Instance*>(handle); }

LV2_State_Status saveState(LV2_Handle handle, LV2_State_Store_Function store,
                           LV2_State_Handle state, std::uint32_t /*flags*/,
                           const LV2_Feature* const* features) {
    try {
        return static_cast<Instance*>(handle)->save(store, state, features);
    } catch (...) {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

LV2_State_Status restoreState(LV2_Handle handle, LV2_State_Retrieve_Function retrieve,
                              LV2_State_Handle state, std::uint32_t /*flags*/,
                              const LV2_Feature* const* features) {
    try {
        return static_cast<Instance*>(handle)->restore(retrieve, state, features);
    } catch (...) {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

const LV2_State_Interface kStateInterface = {saveState, restoreState};

const void* extensionData(const char* uri) {
    if (std::strcmp(uri, LV2_STATE__interface) == 0) return &kStateInterface;
    return nullptr;
}

const LV2_Descriptor kDescriptor = {kPluginUri, instantiate, connectPort, activate,
                                    run,        deactivate,  cleanup,     extensionData};

}  // namespace

void Instance::keepFeatures(const LV2_Feature* const* features) {
    for (int i = 0; features != nullptr && features[i] != nullptr; ++i) {
        if (std::strcmp(features[i]->URI, LV2_STATE__makePath) == 0) {
            makePath_ = static_cast<const LV2_State_Make_Path*>(features[i]->data);
        } else if (std::strcmp(features[i]->URI, LV2_STATE__freePath) == 0) {
            freePath_ = static_cast<const LV2_State_Free_Path*>(features[i]->data);
        }
    }
}

}  // namespace korvelin::lv2

extern "C" __attribute__((visibility("default"))) const LV2_Descriptor* lv2_descriptor(
    std::uint32_t index) {
    return index == 0 ? &korvelin::lv2::kDescriptor : nullptr;
}
