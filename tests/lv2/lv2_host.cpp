/*
 * Plays the host for an LV2 plug-in in tests: it loads the binary, makes one instance, runs it
 * block by block and moves its state in and out of a map. The constructor goes as far as activate,
 * or stops early with an error text. Control values live in an array the plug-in reads directly,
 * while audio and event ports are connected anew at each run. One URID map serves features, events
 * and state, so a number means the same URI throughout.
 */
#include "tests/lv2/lv2_host.h"

#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>

#include <cstring>

#include "effect/lv2/control_ports.h"

namespace korvelin::testing {

// The C struct carries this object's address and the feature carries that of map_, so a UridMap
// must stay where it was built.
UridMap::UridMap() {
    map_.handle = this;
    map_.map = mapCallback;
    feature_.URI = LV2_URID__map;
    feature_.data = &map_;
}

LV2_URID UridMap::map(const std::string& uri) {
    const auto found = ids_.find(uri);
    if (found != ids_.end()) return found->second;
    // Numbers start at 1 because LV2 reserves 0 for no URID. Nothing is removed from ids_ here, so
    // size + 1 is unused: the first URI gets 1, the second 2.
    const auto id = static_cast<LV2_URID>(ids_.size() + 1);
    ids_.emplace(uri, id);
    return id;
}

LV2_URID UridMap::mapCallback(LV2_URID_Map_Handle handle, const char* uri) {
    return static_cast<UridMap*>(handle)->map(uri);
}

Lv2Plugin::Lv2Plugin(const std::string& binary, double rate, int maxBlock,
                     std::vector<const LV2_Feature*> extraFeatures)
    : controls_(lv2::kNumPorts, 0.0f) {
    library_ = host::DynamicLibrary(binary, &error_);
    if (!library_.loaded()) return;
    using DescriptorFunction = const LV2_Descriptor* (*)(std::uint32_t);
    const auto entry = reinterpret_cast<DescriptorFunction>(library_.symbol("lv2_descriptor"));
    if (entry == nullptr || (descriptor_ = entry(0)) == nullptr) {
        error_ = "no lv2_descriptor";
        return;
    }
    // The option points at this local variable, so the plug-in has to read it during instantiate
    // and not keep the address.
    std::int32_t block = maxBlock;
    const LV2_Options_Option options[] = {
        {LV2_OPTIONS_INSTANCE, 0, urids_.map(LV2_BUF_SIZE__maxBlockLength), sizeof block,
         urids_.map(LV2_ATOM__Int), &block},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
    };
    const LV2_Feature optionsFeature{LV2_OPTIONS__options,
                                     const_cast<LV2_Options_Option*>(options)};
    std::vector<const LV2_Feature*> features = {urids_.feature()};
    if (maxBlock > 0) features.push_back(&optionsFeature);
    for (const LV2_Feature* f : extraFeatures) features.push_back(f);
    features.push_back(nullptr);
    handle_ = descriptor_->instantiate(descriptor_, rate, "", features.data());
    if (handle_ == nullptr) {
        error_ = "instantiate refused";
        return;
    }
    if (descriptor_->extension_data != nullptr) {
        state_ = static_cast<const LV2_State_Interface*>(
            descriptor_->extension_data(LV2_STATE__interface));
    }
    // Every control port starts at the description's default, as hosts do:
    // those are the effect's values of a new instance.
    for (int i = 0; i < lv2::kNumControlPorts; ++i) {
        // The array has its full size from the initializer and is not resized here, so these
        // addresses stay good and setControl needs no new connect_port.
        descriptor_->connect_port(handle_, lv2::kFirstControlPort + i,
                                  &controls_[lv2::kFirstControlPort + i]);
    }
    descriptor_->activate(handle_);
}

// Undoes the constructor's steps in reverse. The library is a member, so it is unloaded only after
// this body has made its last calls into it.
Lv2Plugin::~Lv2Plugin() {
    if (handle_ != nullptr) {
        descriptor_->deactivate(handle_);
        descriptor_->cleanup(handle_);
    }
}

void Lv2Plugin::setControl(int port, float value) { controls_.at(port) = value; }
float Lv2Plugin::control(int port) const { return controls_.at(port); }

void Lv2Plugin::run(const float* left, const float* right, float* outLeft, float* outRight,
                    int frames, const std::vector<TimedMidi>& midi, bool inPlace) {
    // The event sequence: header, then each event padded to 8 bytes.
    events_.assign(2 + 3 * midi.size() + 2, 0);
    auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(events_.data());
    sequence->atom.type = urids_.map(LV2_ATOM__Sequence);
    // atom.size leaves out the 8-byte atom header, so an empty sequence has size 8. Each event
    // adds 16 + 8 = 24 bytes: two events make 56.
    sequence->atom.size = sizeof(LV2_Atom_Sequence_Body);
    const LV2_URID midiType = urids_.map(LV2_MIDI__MidiEvent);
    for (const TimedMidi& m : midi) {
        // The size so far is also the place of the next event, so it is raised only once the event
        // is written. Events keep the caller's order, which LV2 expects to be ascending in time.
        auto* event = reinterpret_cast<LV2_Atom_Event*>(reinterpret_cast<char*>(&sequence->body) +
                                                        sequence->atom.size);
        event->time.frames = m.frame;
        event->body.type = midiType;
        event->body.size = 3;
        auto* bytes = reinterpret_cast<std::uint8_t*>(event + 1);
        bytes[0] = m.status;
        bytes[1] = m.data1;
        bytes[2] = m.data2;
        sequence->atom.size += sizeof(LV2_Atom_Event) + 8;
    }
    notify_.assign(notifyCapacity_ / 8 + 1, 0);
    auto* notify = reinterpret_cast<LV2_Atom_Sequence*>(notify_.data());
    notify->atom.type = 0;
    // Before run this size tells the plug-in how much room follows the header; the plug-in
    // replaces it with what it wrote.
    notify->atom.size = notifyCapacity_ - sizeof(LV2_Atom);

    const float* inputs[2] = {left, right};
    float* outputs[2] = {outLeft, outRight};
    // The plug-in gets one buffer as both input and output of a channel; working on a copy keeps
    // the caller's input unchanged.
    if (inPlace) {
        for (int c = 0; c < 2; ++c) {
            scratch_[c].assign(inputs[c], inputs[c] + frames);
            inputs[c] = outputs[c] = scratch_[c].data();
        }
    }
    descriptor_->connect_port(handle_, lv2::kPortInputLeft, const_cast<float*>(inputs[0]));
    descriptor_->connect_port(handle_, lv2::kPortInputRight, const_cast<float*>(inputs[1]));
    descriptor_->connect_port(handle_, lv2::kPortOutputLeft, outputs[0]);
    descriptor_->connect_port(handle_, lv2::kPortOutputRight, outputs[1]);
    descriptor_->connect_port(handle_, lv2::kPortEvents, sequence);
    descriptor_->connect_port(handle_, lv2::kPortNotify, notify);
    descriptor_->run(handle_, static_cast<std::uint32_t>(frames));
    if (inPlace) {
        std::memcpy(outLeft, scratch_[0].data(), sizeof(float) * frames);
        std::memcpy(outRight, scratch_[1].data(), sizeof(float) * frames);
    }
}

// Points into the buffer of the last run, which the next run clears and fills again.
const LV2_Atom_Sequence* Lv2Plugin::notify() const {
    return reinterpret_cast<const LV2_Atom_Sequence*>(notify_.data());
}

namespace {

struct StoreContext {
    SavedState* state;
    UridMap* urids;
    std::map<LV2_URID, std::string> names;
};

LV2_State_Status storeValue(LV2_State_Handle handle, std::uint32_t key, const void* value,
                            std::size_t size, std::uint32_t type, std::uint32_t flags) {
    auto* context = static_cast<StoreContext*>(handle);
    // at() throws for a key that knownKeys does not list, so a new state key has to be added there
    // before a save can store it.
    StateValue& stored = (*context->state)[context->names.at(key)];
    stored.type = type;
    stored.flags = flags;
    const auto* bytes = static_cast<const std::uint8_t*>(value);
    stored.bytes.assign(bytes, bytes + size);
    return LV2_STATE_SUCCESS;
}

struct RetrieveContext {
    const SavedState* state;
    std::map<LV2_URID, std::string> names;
};

const void* retrieveValue(LV2_State_Handle handle, std::uint32_t key, std::size_t* size,
                          std::uint32_t* type, std::uint32_t* flags) {
    auto* context = static_cast<RetrieveContext*>(handle);
    const auto name = context->names.find(key);
    // Null is how LV2 says that a key has no value, so a key missing from knownKeys looks to the
    // plug-in just like one missing from the state.
    if (name == context->names.end()) return nullptr;
    const auto found = context->state->find(name->second);
    if (found == context->state->end()) return nullptr;
    *size = found->second.bytes.size();
    *type = found->second.type;
    *flags = found->second.flags;
    // This is no copy: the pointer is good while the SavedState stays unchanged, which covers the
    // restore call.
    return found->second.bytes.data();
}

// The keys the plug-in uses, so that stored URIDs can be named again.
std::map<LV2_URID, std::string> knownKeys(UridMap& urids) {
    std::map<LV2_URID, std::string> names;
    const std::string prefix = lv2::kStatePrefix;
    std::vector<std::string> keys = {prefix + "bank", prefix + "record", prefix + "program",
                                     prefix + "controllers"};
    for (int p = 0; p < 32; ++p) {
        keys.push_back(prefix + "tuning-map-" + std::to_string(p));
        keys.push_back(prefix + "keyboard-mapping-" + std::to_string(p));
    }
    for (const std::string& key : keys) names[urids.map(key)] = key;
    return names;
}

}  // namespace

LV2_State_Status Lv2Plugin::save(SavedState* state, const LV2_Feature* const* features) {
    state->clear();
    StoreContext context{state, &urids_, knownKeys(urids_)};
    // A list that holds only its null terminator is used when the caller gives no features.
    const LV2_Feature* none[] = {nullptr};
    return state_->save(handle_, storeValue, &context, LV2_STATE_IS_POD,
                        features != nullptr ? features : none);
}

LV2_State_Status Lv2Plugin::restore(const SavedState& state, const LV2_Feature* const* features) {
    RetrieveContext context{&state, knownKeys(urids_)};
    const LV2_Feature* none[] = {nullptr};
    return state_->restore(handle_, retrieveValue, &context, LV2_STATE_IS_POD,
                           features != nullptr ? features : none);
}

}  // namespace korvelin::testing
