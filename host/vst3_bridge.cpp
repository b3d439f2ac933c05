/*
 * Dresses a loaded VST 3 plug-in as a VST 2 effect record, whose function pointers find the bridge
 * again through the record's object field. Parameter changes and MIDI notes gather in two lists
 * between blocks; the next processed block hands both to the plug-in and empties them. Sample rate
 * and block size are only stored when they arrive and reach the plug-in when processing starts, so
 * a change made while running waits for a stop and a new start. Processing starts on
 * effMainsChanged or, failing that, on the first block.
 */
#include "host/vst3_bridge.h"

#include <algorithm>
#include <cstring>

#include "host/text.h"

namespace korvelin::host {

// An early return destroys a half-built bridge; that is sound because its destructor does nothing
// while running_ is false, so a null plugin_ is not touched. The record points back at the bridge,
// which is why the bridge is neither copied nor moved and must outlive every use of the record.
std::unique_ptr<Vst3Bridge> Vst3Bridge::load(const std::string& path, std::string* error) {
    std::unique_ptr<Vst3Bridge> bridge(new Vst3Bridge());
    bridge->module_ = Vst3Module::open(path, error);
    if (!bridge->module_) return nullptr;
    bridge->plugin_ = Vst3Plugin::create(*bridge->module_, error);
    if (!bridge->plugin_) return nullptr;
    vst2::AEffect& e = bridge->effect_;
    e.magic = vst2::kEffectMagic;
    e.object = bridge.get();
    // The lambdas capture nothing, so they convert to the plain function pointers the record
    // holds; the instance comes from effect->object.
    e.dispatcher = [](vst2::AEffect* effect, vst2::int32 opcode, vst2::int32 index,
                      vst2::intptr value, void* ptr, float opt) -> vst2::intptr {
        return of(effect)->dispatch(opcode, index, value, ptr, opt);
    };
    e.setParameter = [](vst2::AEffect* effect, vst2::int32 index, float value) {
        of(effect)->setParameter(index, value);
    };
    e.getParameter = [](vst2::AEffect* effect, vst2::int32 index) {
        return of(effect)->getParameter(index);
    };
    e.processReplacing = [](vst2::AEffect* effect, float** inputs, float** outputs,
                            vst2::int32 frames) { of(effect)->process(inputs, outputs, frames); };
    // Only the main stereo buses are bridged.
    e.numInputs = 2;
    e.numOutputs = 2;
    e.numPrograms = 0;
    // Counted once, at load; the record does not follow a parameter list that changes afterwards.
    e.numParams = static_cast<vst2::int32>(bridge->plugin_->paramCount());
    e.flags = vst2::kFlagCanReplacing | vst2::kFlagProgramChunks;
    e.initialDelay = 0;  // read once processing is set up
    return bridge;
}

// Processing ends before any member goes. The members are then destroyed in reverse order of
// declaration, the plug-in before the module that holds its code.
Vst3Bridge::~Vst3Bridge() { stop(); }

// Only a negative index is refused here; one past the end is left to the controller, whose failure
// comes back as false.
bool Vst3Bridge::paramInfo(int index, vst3::ParameterInfo* info) const {
    return index >= 0 && plugin_->paramInfo(index, info);
}

void Vst3Bridge::start() {
    if (running_) return;
    // A block size of 0 or less becomes 1. On failure running_ stays false, so the next block
    // tries again.
    if (!plugin_->start(rate_, std::max(blockSize_, 1))) return;
    // Latency may depend on the rate and block size, so it is read after they have been set up;
    // until then the record says 0.
    effect_.initialDelay = static_cast<vst2::int32>(
        plugin_->processor()->vtbl->getLatencySamples(plugin_->processor()));
    running_ = true;
}

void Vst3Bridge::stop() {
    if (!running_) return;
    plugin_->stop();
    running_ = false;
}

vst2::intptr Vst3Bridge::dispatch(vst2::int32 opcode, vst2::int32 index, vst2::intptr value,
                                  void* ptr, float opt) {
    vst3::ParameterInfo info{};
    const Vst3Module::ClassInfo* cls = module_->firstEffect();
    switch (opcode) {
        // Nothing to do: load has already created the plug-in and the destructor takes it down.
        case vst2::effOpen:
        case vst2::effClose:
            return 0;
        case vst2::effSetSampleRate:
            rate_ = opt;
            return 0;
        case vst2::effSetBlockSize:
            blockSize_ = static_cast<int>(value);
            return 0;
        case vst2::effMainsChanged:
            if (value != 0) {
                start();
            } else {
                stop();
            }
            return 0;
        case vst2::effGetParamName:
        case vst2::effGetParamLabel:
        case vst2::effGetParamDisplay: {
            if (ptr == nullptr || !paramInfo(index, &info)) return 0;
            std::string text;
            if (opcode == vst2::effGetParamName) {
                text = fromUtf16(info.title, 128);
            } else if (opcode == vst2::effGetParamLabel) {
                text = fromUtf16(info.units, 128);
            } else {
                vst3::IEditController* c = plugin_->controller();
                // Shows the controller's current value, which includes a change that the processor
                // has yet to receive.
                text = plugin_->paramText(info.id, c->vtbl->getParamNormalized(c, info.id));
            }
            // Only our host library drives the bridge, whose text buffers hold 64 bytes and more.
            copyText(ptr, text, 64);
            return 1;
        }
        case vst2::effProcessEvents: {
            const auto* events = static_cast<const vst2::VstEvents*>(ptr);
            if (events == nullptr) return 0;
            vst2::VstEvent* const* list = events->events;
            for (vst2::int32 i = 0; i < events->numEvents; ++i) {
                // Empty slots and events of other kinds, such as system exclusive, are passed
                // over.
                if (list[i] == nullptr || list[i]->type != vst2::kEventMidi) continue;
                const auto* m = reinterpret_cast<const vst2::VstMidiEvent*>(list[i]);
                const auto status = static_cast<std::uint8_t>(m->midiData[0]);
                const int key = m->midiData[1] & 0x7F;
                const int velocity = m->midiData[2] & 0x7F;
                // A negative frame offset is moved to the start of the block.
                const int at = std::max(m->deltaFrames, 0);
                // Notes only: controllers reach a VST 3 plug-in as parameters.
                if ((status & 0xF0) == 0x90 && velocity > 0) {
                    // The bytes 93 3C 64 (hex) give key 60 on channel 3 with velocity 100/127,
                    // about 0.79.
                    events_.noteOn(at, key, static_cast<float>(velocity) / 127.0f, status & 0x0F);
                } else if ((status & 0xF0) == 0x80 || (status & 0xF0) == 0x90) {
                    events_.noteOff(at, key, status & 0x0F);
                }
            }
            return 1;
        }
        case vst2::effGetChunk: {
            std::vector<std::uint8_t> controller;
            // The caller gets a pointer into chunk_, a member so that the bytes outlast this call;
            // the next effGetChunk overwrites them. The controller's own state is saved too but
            // left out of the chunk.
            if (ptr == nullptr || !plugin_->saveState(&chunk_, &controller)) return 0;
            *static_cast<void**>(ptr) = chunk_.data();
            return static_cast<vst2::intptr>(chunk_.size());
        }
        case vst2::effSetChunk: {
            if (ptr == nullptr || value < 0) return 0;
            const auto* bytes = static_cast<const std::uint8_t*>(ptr);
            // `value` is the length in bytes. The empty second argument says that the chunk
            // carries no controller state.
            return plugin_->loadState(std::vector<std::uint8_t>(bytes, bytes + value), {}) ? 1 : 0;
        }
        case vst2::effGetEffectName:
        case vst2::effGetProductString:
            if (ptr != nullptr) copyText(ptr, cls != nullptr ? cls->name : "", 64);
            return 1;
        case vst2::effGetVendorString:
            // The class's vendor is empty when the factory has no IPluginFactory2, and the
            // factory's own vendor then stands in. That field is a fixed array of 64 which may be
            // full without a final zero, hence strnlen.
            if (ptr != nullptr) {
                copyText(ptr,
                         cls != nullptr && !cls->vendor.empty()
                             ? cls->vendor
                             : std::string(module_->factoryInfo().vendor,
                                           strnlen(module_->factoryInfo().vendor, 64)),
                         64);
            }
            return 1;
        case vst2::effGetVstVersion:
            return 2400;
        case vst2::effCanDo: {
            const char* what = static_cast<const char*>(ptr);
            if (what == nullptr) return 0;
            const bool midi = std::strcmp(what, "receiveVstMidiEvent") == 0 ||
                              std::strcmp(what, "receiveVstEvents") == 0;
            vst3::IComponent* c = plugin_->component();
            // Yes only when the plug-in has an event input bus, so an effect without one is not
            // offered notes.
            return midi && c->vtbl->getBusCount(c, vst3::kEvent, vst3::kInput) > 0 ? 1 : 0;
        }
        default:
            return 0;
    }
}

void Vst3Bridge::setParameter(int index, float value) {
    vst3::ParameterInfo info{};
    if (!paramInfo(index, &info)) return;
    // As hosts do: the controller takes the value, and the processor takes it at
    // the start of the next block.
    vst3::IEditController* c = plugin_->controller();
    c->vtbl->setParamNormalized(c, info.id, value);
    // Two changes of one parameter before a block both stay in its queue at offset 0, the later
    // one last.
    pending_.add(info.id, 0, value);
}

// Reads the controller rather than the processor, so a value just set is seen at once. An unknown
// index gives 0.
float Vst3Bridge::getParameter(int index) {
    vst3::ParameterInfo info{};
    if (!paramInfo(index, &info)) return 0.0f;
    vst3::IEditController* c = plugin_->controller();
    return static_cast<float>(c->vtbl->getParamNormalized(c, info.id));
}

void Vst3Bridge::process(float** inputs, float** outputs, int frames) {
    // Returns before the lists are touched, so an empty block loses no queued change or note.
    if (frames <= 0) return;
    if (!running_) start();
    if (!running_) {
        for (int c = 0; c < 2; ++c) std::fill(outputs[c], outputs[c] + frames, 0.0f);
        return;
    }
    // The lists are emptied whatever the plug-in returns; otherwise the same notes and changes
    // would be played again in the next block.
    plugin_->process(inputs, outputs, frames, &pending_, &events_);
    pending_.clear();
    events_.clear();
}

}  // namespace korvelin::host
