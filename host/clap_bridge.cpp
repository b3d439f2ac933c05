/*
 * Presents a ClapPlugin as a VST 2 effect by filling an AEffect with plain functions that find the
 * bridge again through the record's object pointer. MIDI events, and parameter values set while
 * running, wait in pending_ until process sorts them, fits them to the block and passes them on
 * with the audio. Rate and block size are just stored when they arrive and take effect at the next
 * start, so a host sets them before switching the effect on. If it never does so, process starts
 * the plug-in itself.
 */
#include "host/clap_bridge.h"

#include <algorithm>
#include <utility>

#include "host/text.h"

namespace korvelin::host {

// The record holds the bridge's raw address, which stays valid when the returned pointer is moved
// because the bridge itself stays on the heap. If the plug-in does not load, the bridge is
// destroyed with running_ still false, so its destructor leaves the null clap_ alone.
std::unique_ptr<ClapBridge> ClapBridge::load(const std::string& path, std::string* error) {
    std::unique_ptr<ClapBridge> bridge(new ClapBridge());
    bridge->clap_ = ClapPlugin::load(path, error);
    if (!bridge->clap_) return nullptr;
    vst2::AEffect& e = bridge->effect_;
    e.magic = vst2::kEffectMagic;
    e.object = bridge.get();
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
    // Only the plug-in's first (main) stereo ports are bridged.
    e.numInputs = 2;
    e.numOutputs = 2;
    e.numPrograms = 0;
    // Counted once, at load; later changes to the plug-in's list do not alter this number.
    e.numParams = static_cast<vst2::int32>(bridge->clap_->paramCount());
    e.flags = vst2::kFlagCanReplacing | vst2::kFlagProgramChunks;
    e.initialDelay = 0;  // the latency is read once active, where the format allows it
    return bridge;
}

// Stops in the body, while clap_ still exists; members are destroyed after it.
ClapBridge::~ClapBridge() { stop(); }

bool ClapBridge::paramInfo(int index, clap::ParamInfo* info) const {
    // The sign test comes first because the cast would turn -1 into 4294967295.
    return index >= 0 && clap_->paramInfo(static_cast<std::uint32_t>(index), info);
}

void ClapBridge::start() {
    if (running_) return;
    // A block size of zero or less is raised to 1, since the largest block may not be smaller than
    // the minimum of 1. When activation is refused, running_ stays false and the next process call
    // tries again.
    if (!clap_->activate(rate_, 1, static_cast<std::uint32_t>(std::max(blockSize_, 1)))) return;
    const auto* latency = clap_->extension<clap::PluginLatency>(clap::kExtLatency);
    if (latency != nullptr)
        effect_.initialDelay = static_cast<vst2::int32>(latency->get(clap_->plugin()));
    running_ = clap_->startProcessing();
}

void ClapBridge::stop() {
    if (!running_) return;
    // The reverse of start: CLAP requires processing to stop before the plug-in is deactivated.
    clap_->stopProcessing();
    clap_->deactivate();
    running_ = false;
}

vst2::intptr ClapBridge::dispatch(vst2::int32 opcode, vst2::int32 index, vst2::intptr value,
                                  void* ptr, float opt) {
    clap::ParamInfo info{};
    const clap::PluginDescriptor* d = clap_->plugin()->desc;
    switch (opcode) {
        // Close frees nothing here; whoever holds the pointer from load owns the bridge.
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
                text = info.name;
            } else if (opcode == vst2::effGetParamDisplay) {
                double v = 0;
                if (clap_->paramValue(info.id, &v)) clap_->valueToText(info.id, v, &text);
            }
            // The display text carries the unit: the label stays empty. Only our
            // host library drives the bridge, whose text buffers hold 64 bytes and more.
            copyText(ptr, text, 64);
            return 1;
        }
        case vst2::effProcessEvents: {
            const auto* events = static_cast<const vst2::VstEvents*>(ptr);
            if (events == nullptr) return 0;
            vst2::VstEvent* const* list = events->events;
            for (vst2::int32 i = 0; i < events->numEvents; ++i) {
                // Null entries and other event types such as SysEx are skipped.
                if (list[i] == nullptr || list[i]->type != vst2::kEventMidi) continue;
                const auto* m = reinterpret_cast<const vst2::VstMidiEvent*>(list[i]);
                // Negative offsets become 0. Converted to unsigned as they are, they would turn
                // into huge times, and process would move them to the end of the block.
                pending_.midi(static_cast<std::uint32_t>(std::max(m->deltaFrames, 0)),
                              static_cast<std::uint8_t>(m->midiData[0]),
                              static_cast<std::uint8_t>(m->midiData[1]),
                              static_cast<std::uint8_t>(m->midiData[2]));
            }
            return 1;
        }
        case vst2::effGetChunk:
            // The bytes live in chunk_, so the pointer given out holds until the next effGetChunk
            // or the end of the bridge.
            if (ptr == nullptr || !clap_->saveState(&chunk_)) return 0;
            *static_cast<void**>(ptr) = chunk_.data();
            return static_cast<vst2::intptr>(chunk_.size());
        case vst2::effSetChunk: {
            if (ptr == nullptr || value < 0) return 0;
            const auto* bytes = static_cast<const std::uint8_t*>(ptr);
            return clap_->loadState(std::vector<std::uint8_t>(bytes, bytes + value)) ? 1 : 0;
        }
        case vst2::effGetEffectName:
        case vst2::effGetProductString:
            if (ptr != nullptr) copyText(ptr, d->name != nullptr ? d->name : "", 64);
            return 1;
        case vst2::effGetVendorString:
            if (ptr != nullptr) copyText(ptr, d->vendor != nullptr ? d->vendor : "", 64);
            return 1;
        case vst2::effGetVstVersion:
            return 2400;
        case vst2::effCanDo: {
            const char* what = static_cast<const char*>(ptr);
            if (what == nullptr) return 0;
            const bool midi = std::strcmp(what, "receiveVstMidiEvent") == 0 ||
                              std::strcmp(what, "receiveVstEvents") == 0;
            return midi && clap_->extension<clap::PluginNotePorts>(clap::kExtNotePorts) != nullptr
                       ? 1
                       : 0;
        }
        default:
            return 0;
    }
}

void ClapBridge::setParameter(int index, float value) {
    clap::ParamInfo info{};
    if (!paramInfo(index, &info)) return;
    // Maps 0..1 linearly to the plug-in's range: with -24 to 24, a value of 0.75 gives -24 + 0.75
    // * 48 = 12. The value is not clamped, so the caller keeps it within 0..1.
    const double plain =
        info.minValue + static_cast<double>(value) * (info.maxValue - info.minValue);
    // A running plug-in gets the value with its next block. Otherwise no block may follow, so it
    // is flushed at once and getParameter can read it back.
    if (running_) {
        pending_.paramValue(0, info.id, plain);
    } else {
        ClapEventList events;
        events.paramValue(0, info.id, plain);
        clap_->flush(events);
    }
}

float ClapBridge::getParameter(int index) {
    clap::ParamInfo info{};
    double v = 0;
    if (!paramInfo(index, &info) || !clap_->paramValue(info.id, &v)) return 0.0f;
    const double range = info.maxValue - info.minValue;
    // The inverse of setParameter: 12 in a range of -24 to 24 gives 36 / 48 = 0.75. A parameter
    // whose minimum equals its maximum reads as 0 instead of dividing by zero.
    return range > 0 ? static_cast<float>((v - info.minValue) / range) : 0.0f;
}

void ClapBridge::process(float** inputs, float** outputs, int frames) {
    if (frames <= 0) return;
    if (!running_) start();
    if (!running_) {
        // A plug-in that does not start yields silence, so the caller does not hear stale buffer
        // contents.
        for (int c = 0; c < 2; ++c) std::fill(outputs[c], outputs[c] + frames, 0.0f);
        return;
    }
    // Events in time order: values set between blocks come first, at frame 0.
    ClapEventList ordered;
    // Sorted by time, events at one time in the order they came (the index breaks ties).
    std::vector<std::pair<std::uint32_t, const clap::EventHeader*>> timed;
    // These pointers lead into pending_'s own storage, so nothing may be added to it or cleared
    // until the events are copied into ordered.
    for (std::uint32_t i = 0; i < pending_.size(); ++i) timed.emplace_back(i, pending_.at(i));
    std::sort(timed.begin(), timed.end(), [](const auto& a, const auto& b) {
        return a.second->time != b.second->time ? a.second->time < b.second->time
                                                : a.first < b.first;
    });
    std::vector<const clap::EventHeader*> all;
    for (const auto& entry : timed) all.push_back(entry.second);
    for (const clap::EventHeader* e : all) {
        // In a block of 64 frames an event at 100 moves to 63. The list stays in time order,
        // because no earlier event lies beyond that last frame. The time is changed in a copy, as
        // the stored events are const.
        if (e->time >= static_cast<std::uint32_t>(frames)) {
            // Past this block: clamp to its last frame.
            std::vector<std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(e),
                                            reinterpret_cast<const std::uint8_t*>(e) + e->size);
            reinterpret_cast<clap::EventHeader*>(bytes.data())->time =
                static_cast<std::uint32_t>(frames - 1);
            ordered.add(*reinterpret_cast<const clap::EventHeader*>(bytes.data()));
        } else {
            ordered.add(*e);
        }
    }
    pending_.clear();
    clap_->process(inputs, outputs, static_cast<std::uint32_t>(frames), &ordered);
}

}  // namespace korvelin::host
