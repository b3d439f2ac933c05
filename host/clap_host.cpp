/*
 * Loads a CLAP plug-in binary, acts as its host and passes calls on to it. Event lists pack events
 * of mixed sizes for the plug-in to read, and an output list copies what it pushes back. Calls go
 * in order: load, activate, startProcessing, process, stopProcessing, deactivate; the destructor
 * does whichever of the closing steps are still due. What the plug-in asks of the host is recorded
 * in the ClapPlugin object, with the lists under a mutex, and read back as copies. Preset
 * discovery walks the providers' declared locations and stops at the first broken rule.
 */
#include "host/clap_host.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace korvelin::host {

// Event lists -----------------------------------------------------------------

ClapEventList::ClapEventList() {
    // The C callbacks have no this, so they find the list through ctx. It holds this object's
    // address, so the list handed out is good only while this object stays where it is.
    list_.ctx = this;
    list_.size = [](const clap::InputEvents* l) {
        return static_cast<const ClapEventList*>(l->ctx)->size();
    };
    list_.get = [](const clap::InputEvents* l, std::uint32_t index) {
        return static_cast<const ClapEventList*>(l->ctx)->at(index);
    };
}

// Copies the whole event, not just its header: event must be the first member of a structure
// event.size bytes long. It must not lie in this list, since the resize can move the storage
// before the copy is made.
void ClapEventList::add(const clap::EventHeader& event) {
    const std::size_t offset = bytes_.size() * sizeof(std::uint64_t);
    // Rounds up to whole 64-bit words, so the next event starts aligned for its doubles and
    // pointers. An event of 42 bytes takes (42 + 7) / 8 = 6 words, and the one after it starts 48
    // bytes further on.
    const std::size_t words = (event.size + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t);
    bytes_.resize(bytes_.size() + words);
    std::memcpy(reinterpret_cast<std::uint8_t*>(bytes_.data()) + offset, &event, event.size);
    // Offsets are kept rather than pointers because growing bytes_ may move the events already
    // stored.
    offsets_.push_back(offset);
}

// The pointer returned lasts until the next add or clear. An index past the end gives null, so a
// plug-in that asks for too much gets no stray memory.
const clap::EventHeader* ClapEventList::at(std::uint32_t index) const {
    if (index >= offsets_.size()) return nullptr;
    return reinterpret_cast<const clap::EventHeader*>(
        reinterpret_cast<const std::uint8_t*>(bytes_.data()) + offsets_[index]);
}

// Both vectors are emptied together, as each offset refers into bytes_.
void ClapEventList::clear() {
    bytes_.clear();
    offsets_.clear();
}

namespace {
// The common body of note on, note off and choke, which differ in type and velocity. In CLAP, -1
// as note id, port, channel or key means unspecified or any, and the casts to 16 bits keep it.
clap::EventNote note(std::uint16_t type, std::uint32_t time, int key, double velocity, int channel,
                     int noteId, int port) {
    clap::EventNote e{};
    e.header = {sizeof e, time, clap::kCoreEventSpace, type, 0};
    e.noteId = noteId;
    e.portIndex = static_cast<std::int16_t>(port);
    e.channel = static_cast<std::int16_t>(channel);
    e.key = static_cast<std::int16_t>(key);
    e.velocity = velocity;
    return e;
}
}  // namespace

void ClapEventList::noteOn(std::uint32_t time, int key, double velocity, int channel, int noteId,
                           int port) {
    // The temporary note lives until the end of this full expression, so add has copied all of it,
    // beyond the header too, before it goes.
    add(note(clap::kEventNoteOn, time, key, velocity, channel, noteId, port).header);
}

void ClapEventList::noteOff(std::uint32_t time, int key, int channel, int noteId, int port,
                            double velocity) {
    const clap::EventNote e = note(clap::kEventNoteOff, time, key, velocity, channel, noteId, port);
    add(e.header);
}

void ClapEventList::choke(std::uint32_t time, int key, int channel, int noteId, int port) {
    // A choke carries no meaningful velocity. With NaN, arithmetic that uses it by mistake gives
    // NaN rather than a plausible level.
    const clap::EventNote e =
        note(clap::kEventNoteChoke, time, key, __builtin_nan(""), channel, noteId, port);
    add(e.header);
}

void ClapEventList::midi(std::uint32_t time, std::uint8_t status, std::uint8_t data1,
                         std::uint8_t data2, int port) {
    clap::EventMidi e{};
    e.header = {sizeof e, time, clap::kCoreEventSpace, clap::kEventMidi, 0};
    e.portIndex = static_cast<std::uint16_t>(port);
    e.data[0] = status;
    e.data[1] = data1;
    e.data[2] = data2;
    add(e.header);
}

// The event space is the caller's choice here, where the note and MIDI events use the core space,
// so an event of a foreign space can be put before a plug-in.
void ClapEventList::paramValue(std::uint32_t time, clap::Id id, double value, void* cookie,
                               std::uint16_t space) {
    clap::EventParamValue e{};
    e.header = {sizeof e, time, space, clap::kEventParamValue, 0};
    e.paramId = id;
    e.cookie = cookie;
    // With note id, port, channel and key all -1, the value is for the parameter as a whole, not
    // for one voice.
    e.noteId = -1;
    e.portIndex = e.channel = e.key = -1;
    e.value = value;
    add(e.header);
}

ClapOutputEvents::ClapOutputEvents() {
    list_.ctx = this;
    // Copies each event, since the plug-in may reuse its memory once the push returns. A null
    // event, or one whose size is smaller than a header, is refused.
    list_.tryPush = [](const clap::OutputEvents* l, const clap::EventHeader* e) {
        auto* self = static_cast<ClapOutputEvents*>(l->ctx);
        if (e == nullptr || e->size < sizeof *e) return false;
        // CLAP wants output events sorted by time. Equal times pass: 10, 10, 5 sets the flag at
        // the 5. The late event is still stored, and the flag stays set for later pushes.
        if (e->time < self->lastTime) self->outOfOrder = true;
        self->lastTime = e->time;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(e);
        self->events.emplace_back(bytes, bytes + e->size);
        return true;
    };
}

// Loading -----------------------------------------------------------------------

std::unique_ptr<ClapPlugin> ClapPlugin::load(const std::string& path, std::string* error,
                                             const std::string& pluginId) {
    std::string why;
    std::unique_ptr<ClapPlugin> p(new ClapPlugin());
    p->library_ = DynamicLibrary(path, &why);
    // On failure p is destroyed as load returns, and the destructor undoes only the steps that
    // were reached. The caller may pass a null error if the reason is of no interest.
    auto fail = [&](const std::string& text) {
        if (error != nullptr) *error = text;
        return nullptr;
    };
    if (!p->library_.loaded()) return fail(why);
    p->entry_ = static_cast<const clap::PluginEntry*>(p->library_.symbol("clap_entry"));
    if (p->entry_ == nullptr) return fail(path + ": no clap_entry");
    if (!clap::versionIsCompatible(p->entry_->clapVersion))
        return fail(path + ": CLAP version < 1");
    if (p->entry_->init == nullptr || !p->entry_->init(path.c_str())) {
        return fail(path + ": the entry's init failed");
    }
    // Set only after init succeeded, because the destructor's deinit must pair with a successful
    // init.
    p->entryInited_ = true;
    p->factory_ =
        static_cast<const clap::PluginFactory*>(p->entry_->getFactory(clap::kPluginFactoryId));
    if (p->factory_ == nullptr || p->factory_->getPluginCount(p->factory_) == 0) {
        return fail(path + ": no plug-in factory, or no plug-in in it");
    }
    // With no id asked for, the first plug-in in the factory is taken.
    std::string id = pluginId;
    if (id.empty()) {
        const clap::PluginDescriptor* d = p->factory_->getPluginDescriptor(p->factory_, 0);
        if (d == nullptr || d->id == nullptr) return fail(path + ": no descriptor");
        id = d->id;
    }

    // The loading thread counts as both main and audio thread at first, so a caller that does
    // everything on one thread passes either thread check.
    p->mainThread_ = std::this_thread::get_id();
    p->audioThread_ = p->mainThread_;
    clap::Host& h = p->host_;
    h.clapVersion = clap::kVersion;
    // Host callbacks get back to this object through the host record. The object is on the heap,
    // so returning the unique_ptr does not move it, and the plug-in can keep the host's address.
    h.hostData = p.get();
    h.name = "Korvelin host library";
    h.vendor = "Korvelin";
    h.url = "";
    h.version = "1.0.0";
    h.getExtension = hostExtension;
    // A restart request is only counted. Doing the deactivate and activate is left to the caller.
    h.requestRestart = [](const clap::Host* host) { ++of(host)->restartRequests_; };
    h.requestProcess = [](const clap::Host*) {};
    h.requestCallback = [](const clap::Host*) {};
    // The flags of each call are kept in order, under the lock that the rescans getter takes, so a
    // reader never sees the vector half changed.
    p->hostParams_.rescan = [](const clap::Host* host, std::uint32_t flags) {
        ClapPlugin* self = of(host);
        const std::lock_guard<std::mutex> lock(self->mutex_);
        self->rescans_.push_back(flags);
    };
    p->hostParams_.clear = [](const clap::Host*, clap::Id, std::uint32_t) {};
    p->hostParams_.requestFlush = [](const clap::Host* host) { ++of(host)->flushRequests_; };
    p->hostThreadCheck_.isMainThread = [](const clap::Host* host) {
        return std::this_thread::get_id() == of(host)->mainThread_;
    };
    p->hostThreadCheck_.isAudioThread = [](const clap::Host* host) {
        return std::this_thread::get_id() == of(host)->audioThread_;
    };
    // The period is ignored: no clock runs here, and a registered timer fires when fireTimers is
    // called. Ids come from a counter that unregistering does not turn back, so a removed id is
    // not handed out again at once.
    p->hostTimer_.registerTimer = [](const clap::Host* host, std::uint32_t, clap::Id* id) {
        ClapPlugin* self = of(host);
        const std::lock_guard<std::mutex> lock(self->mutex_);
        *id = self->nextTimer_++;
        self->timers_.push_back(*id);
        return true;
    };
    p->hostTimer_.unregisterTimer = [](const clap::Host* host, clap::Id id) {
        ClapPlugin* self = of(host);
        const std::lock_guard<std::mutex> lock(self->mutex_);
        // An id that is not registered, or was already removed, is answered with false and changes
        // nothing.
        const auto at = std::find(self->timers_.begin(), self->timers_.end(), id);
        if (at == self->timers_.end()) return false;
        self->timers_.erase(at);
        return true;
    };
    p->hostLog_.log = [](const clap::Host*, std::int32_t severity, const char* message) {
        std::fprintf(stderr, "plug-in log %d: %s\n", severity, message != nullptr ? message : "");
    };
    p->hostState_.markDirty = [](const clap::Host* host) { ++of(host)->dirtyMarks_; };
    // A host that embeds the editor and fits its window to each size asked for.
    p->hostGui_.resizeHintsChanged = [](const clap::Host*) {};
    // Accepts every size and notes it down, with no window changed here. The requests are kept in
    // order, repeats included.
    p->hostGui_.requestResize = [](const clap::Host* host, std::uint32_t width,
                                   std::uint32_t height) {
        ClapPlugin* self = of(host);
        const std::lock_guard<std::mutex> lock(self->mutex_);
        self->resizeRequests_.emplace_back(width, height);
        return true;
    };
    p->hostGui_.requestShow = [](const clap::Host*) { return true; };
    p->hostGui_.requestHide = [](const clap::Host*) { return true; };
    p->hostGui_.closed = [](const clap::Host*, bool) {};
    // Of the location only its presence is kept, because a null one is meaningful: it stands for a
    // preset inside the plug-in. A null key or message becomes an empty string, as std::string
    // cannot be built from null.
    p->hostPresetLoad_.onError = [](const clap::Host* host, std::uint32_t kind,
                                    const char* location, const char* key, std::int32_t,
                                    const char* message) {
        ClapPlugin* self = of(host);
        const std::lock_guard<std::mutex> lock(self->mutex_);
        self->presetLoadReports_.push_back({false, kind, location != nullptr,
                                            key != nullptr ? key : "",
                                            message != nullptr ? message : ""});
    };
    p->hostPresetLoad_.loaded = [](const clap::Host* host, std::uint32_t kind, const char* location,
                                   const char* key) {
        ClapPlugin* self = of(host);
        const std::lock_guard<std::mutex> lock(self->mutex_);
        self->presetLoadReports_.push_back(
            {true, kind, location != nullptr, key != nullptr ? key : "", ""});
    };

    // The host record and its extension tables are filled in by now, as the plug-in may call back
    // from its creation or init.
    p->plugin_ = p->factory_->createPlugin(p->factory_, &p->host_, id.c_str());
    if (p->plugin_ == nullptr) return fail(path + ": the factory created no plug-in " + id);
    if (!p->plugin_->init(p->plugin_)) {
        // A plug-in whose init failed must still be destroyed. Clearing the pointer keeps the
        // destructor from destroying it a second time.
        p->plugin_->destroy(p->plugin_);
        p->plugin_ = nullptr;
        return fail(path + ": the plug-in's init failed");
    }
    return p;
}

// The copy is made under the lock, so the caller can go through it while the plug-in adds further
// requests.
std::vector<std::pair<std::uint32_t, std::uint32_t>> ClapPlugin::resizeRequests() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return resizeRequests_;
}

// The tables are members of the ClapPlugin, so the pointers stay good as long as it lives. Null
// tells the plug-in that the host lacks the extension, and it has to manage without.
const void* ClapPlugin::hostExtension(const clap::Host* host, const char* id) {
    ClapPlugin* self = of(host);
    if (id == nullptr) return nullptr;
    if (std::strcmp(id, clap::kExtParams) == 0) return &self->hostParams_;
    if (std::strcmp(id, clap::kExtThreadCheck) == 0) return &self->hostThreadCheck_;
    if (std::strcmp(id, clap::kExtTimerSupport) == 0) return &self->hostTimer_;
    if (std::strcmp(id, clap::kExtLog) == 0) return &self->hostLog_;
    if (std::strcmp(id, clap::kExtState) == 0) return &self->hostState_;
    if (std::strcmp(id, clap::kExtGui) == 0) return &self->hostGui_;
    if (std::strcmp(id, clap::kExtPresetLoad) == 0) return &self->hostPresetLoad_;
    return nullptr;
}

// Goes back through the lifecycle in reverse: processing stops before deactivation, and the
// plug-in is destroyed before its entry is closed. library_ is a member, so it outlives this body
// and the plug-in's code is still there for these calls.
ClapPlugin::~ClapPlugin() {
    if (plugin_ != nullptr) {
        if (processing_) stopProcessing();
        if (active_) deactivate();
        plugin_->destroy(plugin_);
    }
    if (entryInited_) entry_->deinit();
}

// Lifecycle and processing ------------------------------------------------------------

bool ClapPlugin::activate(double rate, std::uint32_t minFrames, std::uint32_t maxFrames) {
    // Keeps the plug-in's own answer, so that after a refusal the destructor does not deactivate
    // what never became active.
    active_ = plugin_->activate(plugin_, rate, minFrames, maxFrames);
    return active_;
}

void ClapPlugin::deactivate() {
    plugin_->deactivate(plugin_);
    active_ = false;
}

bool ClapPlugin::startProcessing() {
    // Needs an active plug-in. As with activate, a refusal leaves the flag false and no
    // stopProcessing is owed.
    processing_ = plugin_->startProcessing(plugin_);
    return processing_;
}

void ClapPlugin::stopProcessing() {
    plugin_->stopProcessing(plugin_);
    processing_ = false;
}

void ClapPlugin::reset() { plugin_->reset(plugin_); }

// Runs one stereo block: inputs and outputs must each hold two channel pointers with room for
// frames samples. events and out may be null; the plug-in then gets an empty list, or has its
// output events dropped. No more than the maxFrames given to activate may be asked for.
clap::ProcessStatus ClapPlugin::process(float* const* inputs, float* const* outputs,
                                        std::uint32_t frames, const ClapEventList* events,
                                        ClapOutputEvents* out,
                                        const clap::EventTransport* transport) {
    static const ClapEventList kNoEvents;
    ClapOutputEvents discard;
    // The channel pointers are copied because the CLAP buffer wants an array of non-const
    // pointers, and the caller's array stays as it was.
    float* in[2] = {inputs[0], inputs[1]};
    float* outp[2] = {outputs[0], outputs[1]};
    clap::AudioBuffer inBuffer{in, nullptr, 2, 0, 0};
    clap::AudioBuffer outBuffer{outp, nullptr, 2, 0, 0};
    clap::Process p{};
    p.steadyTime = steadyTime_;
    p.framesCount = frames;
    p.transport = transport;
    p.audioInputs = &inBuffer;
    p.audioOutputs = &outBuffer;
    p.audioInputsCount = 1;
    p.audioOutputsCount = 1;
    p.inEvents = (events != nullptr ? events : &kNoEvents)->list();
    p.outEvents = (out != nullptr ? out : &discard)->list();
    // One bit per channel says that its samples are all equal. Starting from all ones, a plug-in
    // that does not touch the mask is seen to claim that both channels are constant, which can be
    // checked against the audio.
    outBuffer.constantMask = ~std::uint64_t{0};  // the plug-in writes its own
    const clap::ProcessStatus status = plugin_->process(plugin_, &p);
    constantMask_ = outBuffer.constantMask;
    // Counts the frames handed over so far: after a block of 512 at time t the next starts at t +
    // 512. It moves on whatever the status, a failed block included.
    steadyTime_ += frames;
    return status;
}

// Parameters ------------------------------------------------------------------------

std::uint32_t ClapPlugin::paramCount() const {
    const auto* params = extension<clap::PluginParams>(clap::kExtParams);
    return params != nullptr ? params->count(plugin_) : 0;
}

bool ClapPlugin::paramInfo(std::uint32_t index, clap::ParamInfo* info) const {
    const auto* params = extension<clap::PluginParams>(clap::kExtParams);
    return params != nullptr && params->getInfo(plugin_, index, info);
}

// Returns the first parameter whose name matches exactly, case included. One whose info cannot be
// read is passed over, and no match gives kInvalidId.
clap::Id ClapPlugin::paramIdByName(const std::string& name) const {
    for (std::uint32_t i = 0; i < paramCount(); ++i) {
        clap::ParamInfo info{};
        if (paramInfo(i, &info) && name == info.name) return info.id;
    }
    return clap::kInvalidId;
}

bool ClapPlugin::paramValue(clap::Id id, double* value) const {
    const auto* params = extension<clap::PluginParams>(clap::kExtParams);
    return params != nullptr && params->getValue(plugin_, id, value);
}

// The text is written only on success; after false the caller's string is as it was. The plug-in
// is told the buffer's size of 256, which has to hold the closing zero too.
bool ClapPlugin::valueToText(clap::Id id, double value, std::string* text) const {
    const auto* params = extension<clap::PluginParams>(clap::kExtParams);
    char buffer[256] = {};
    if (params == nullptr || !params->valueToText(plugin_, id, value, buffer, sizeof buffer)) {
        return false;
    }
    *text = buffer;
    return true;
}

bool ClapPlugin::textToValue(clap::Id id, const std::string& text, double* value) const {
    const auto* params = extension<clap::PluginParams>(clap::kExtParams);
    return params != nullptr && params->textToValue(plugin_, id, text.c_str(), value);
}

// Delivers parameter events without an audio block. Without the params extension the events go
// nowhere, and the caller is not told.
void ClapPlugin::flush(const ClapEventList& events, ClapOutputEvents* out) {
    const auto* params = extension<clap::PluginParams>(clap::kExtParams);
    ClapOutputEvents discard;
    if (params != nullptr) params->flush(plugin_, events.list(), (out ? out : &discard)->list());
}

// State -------------------------------------------------------------------------------

namespace {
// The context behind both state streams. Saving uses bytes, loading uses source with at as the
// read position, and the pointer not used is null. chunk caps the bytes moved per call, with 0 for
// no cap.
struct Stream {
    std::vector<std::uint8_t>* bytes;
    const std::vector<std::uint8_t>* source;
    std::size_t at;
    std::size_t chunk;
};
}  // namespace

// A non-zero chunk makes the stream take less than it is offered, which CLAP allows, so the
// plug-in has to loop. With chunk 4, a write of 10 bytes is taken as 4, 4 and 2. After a failed
// save, bytes may hold the part written so far.
bool ClapPlugin::saveState(std::vector<std::uint8_t>* bytes, std::size_t chunk) {
    const auto* state = extension<clap::PluginState>(clap::kExtState);
    if (state == nullptr) return false;
    bytes->clear();
    Stream s{bytes, nullptr, 0, chunk};
    clap::OutputStream stream{
        &s, [](const clap::OutputStream* o, const void* data, std::uint64_t size) -> std::int64_t {
            auto* st = static_cast<Stream*>(o->ctx);
            std::size_t n = static_cast<std::size_t>(size);
            if (st->chunk > 0) n = std::min(n, st->chunk);
            const auto* b = static_cast<const std::uint8_t*>(data);
            st->bytes->insert(st->bytes->end(), b, b + n);
            return static_cast<std::int64_t>(n);
        }};
    return state->save(plugin_, &stream);
}

bool ClapPlugin::loadState(const std::vector<std::uint8_t>& bytes, std::size_t chunk) {
    const auto* state = extension<clap::PluginState>(clap::kExtState);
    if (state == nullptr) return false;
    Stream s{nullptr, &bytes, 0, chunk};
    clap::InputStream stream{
        &s, [](const clap::InputStream* i, void* data, std::uint64_t size) -> std::int64_t {
            auto* st = static_cast<Stream*>(i->ctx);
            // Limited to what is left, so at the end n is 0, which the plug-in reads as the end of
            // the stream. Ten bytes with chunk 4, read 8 at a time, come as 4, 4, 2 and then 0.
            std::size_t n = std::min(static_cast<std::size_t>(size), st->source->size() - st->at);
            if (st->chunk > 0) n = std::min(n, st->chunk);
            if (n > 0) std::memcpy(data, st->source->data() + st->at, n);
            st->at += n;
            return static_cast<std::int64_t>(n);
        }};
    return state->load(plugin_, &stream);
}

// Recorded calls ---------------------------------------------------------------------------

std::vector<std::uint32_t> ClapPlugin::rescans() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return rescans_;
}

std::vector<clap::Id> ClapPlugin::timers() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return timers_;
}

void ClapPlugin::fireTimers() {
    const auto* timer = extension<clap::PluginTimerSupport>(clap::kExtTimerSupport);
    if (timer == nullptr) return;
    // Loops over a copy, and the lock is free again by the time onTimer runs. A callback may thus
    // register or unregister timers, which takes the same lock, and the change counts from the
    // next call of fireTimers.
    for (clap::Id id : timers()) timer->onTimer(plugin_, id);
}

// Presets ------------------------------------------------------------------------

namespace {

bool validText(const char* text) { return text != nullptr && text[0] != '\0'; }

// The indexer and the receiver of one provider: they record what the provider
// declares and describes, and the first rule it breaks.
struct Crawl {
    clap::PresetDiscoveryIndexer indexer{};
    clap::PresetDiscoveryMetadataReceiver receiver{};
    std::string provider;
    // True only while the provider's init runs, the one time at which declarations are accepted.
    bool initialising = false;
    // These are plain copies of the provider's structures, whose strings still belong to it. The
    // path is therefore copied into locationPaths at the same index, and the two vectors must grow
    // together.
    std::vector<clap::PresetDiscoveryLocation> locations;
    std::vector<std::string> locationPaths;
    std::vector<std::string> extensions;
    // The caller's list, shared by all providers in turn. Its last entry may come from another
    // file or provider, so inPreset has to be checked before back() is used.
    std::vector<ClapPreset>* presets = nullptr;
    // The location being read.
    std::uint32_t kind = 0;
    std::string location;
    bool inPreset = false;
    bool keyless = false;  // a preset without a load key began: no other may follow
    std::string error;

    static Crawl* of(const clap::PresetDiscoveryIndexer* i) {
        return static_cast<Crawl*>(i->indexerData);
    }
    static Crawl* of(const clap::PresetDiscoveryMetadataReceiver* r) {
        return static_cast<Crawl*>(r->receiverData);
    }
    // Keeps the first fault only, as later ones often just follow from it.
    void fault(const std::string& what) {
        if (error.empty()) error = what;
    }
    // A setter's preset: the last one begun.
    ClapPreset* current(const char* setter) {
        if (!inPreset) {
            fault(std::string(setter) + " before any begin_preset");
            return nullptr;
        }
        return &presets->back();
    }

    Crawl() {
        indexer.clapVersion = clap::kVersion;
        indexer.name = "Korvelin host library";
        indexer.vendor = "Korvelin";
        indexer.url = "";
        indexer.version = "1.0.0";
        indexer.indexerData = this;
        indexer.declareFiletype = [](const clap::PresetDiscoveryIndexer* i,
                                     const clap::PresetDiscoveryFiletype* f) {
            Crawl* c = of(i);
            if (!c->initialising) return false;  // refused after init
            // The extension is matched against what follows a file name's last dot, so \"abc\" can
            // match and \".abc\" could not.
            if (f == nullptr || !validText(f->name) || !validText(f->fileExtension) ||
                f->fileExtension[0] == '.') {
                c->fault(
                    "declare_filetype: a file type needs a name and an extension without a dot");
                return false;
            }
            c->extensions.emplace_back(f->fileExtension);
            return true;
        };
        indexer.declareLocation = [](const clap::PresetDiscoveryIndexer* i,
                                     const clap::PresetDiscoveryLocation* l) {
            Crawl* c = of(i);
            if (!c->initialising) return false;
            // A file location needs an absolute path and a plug-in location a null one; any other
            // kind fits neither test and is refused.
            const bool fileOk = l != nullptr && l->kind == clap::kPresetLocationFile &&
                                l->location != nullptr && l->location[0] == '/';
            const bool pluginOk =
                l != nullptr && l->kind == clap::kPresetLocationPlugin && l->location == nullptr;
            if (l == nullptr || !validText(l->name) || !(fileOk || pluginOk)) {
                c->fault(
                    "declare_location: a location needs a name, and a path for a file or "
                    "none for the plug-in");
                return false;
            }
            c->locations.push_back(*l);
            c->locationPaths.emplace_back(l->location != nullptr ? l->location : "");
            return true;
        };
        indexer.declareSoundpack = [](const clap::PresetDiscoveryIndexer* i,
                                      const clap::PresetDiscoverySoundpack* pack) {
            Crawl* c = of(i);
            if (!c->initialising) return false;
            if (pack == nullptr || !validText(pack->id) || !validText(pack->name)) {
                c->fault("declare_soundpack: a sound pack needs an id and a name");
                return false;
            }
            return true;
        };
        indexer.getExtension = [](const clap::PresetDiscoveryIndexer*, const char*) -> const void* {
            return nullptr;
        };

        receiver.receiverData = this;
        receiver.onError = [](const clap::PresetDiscoveryMetadataReceiver* r, std::int32_t,
                              const char* message) {
            of(r)->fault(std::string("on_error: ") + (message != nullptr ? message : ""));
        };
        receiver.beginPreset = [](const clap::PresetDiscoveryMetadataReceiver* r, const char* name,
                                  const char* key) {
            Crawl* c = of(r);
            // A preset without a load key stands for the whole file, so it must be the only one
            // there. Keys \"1\" then \"2\" are accepted; a null key followed by any preset, or a
            // key followed by a null key, is refused.
            if (c->keyless) {
                c->fault("begin_preset after a preset without a load key");
                return false;
            }
            if (key != nullptr && !validText(name)) {
                c->fault("begin_preset: a preset of a container needs a name");
                return false;
            }
            if (c->inPreset && key == nullptr) {
                c->fault("begin_preset without a load key after one with a key");
                return false;
            }
            // The preset before this one is complete once a new one begins, so its plug-in ids are
            // checked here. The new preset is still accepted, and the recorded fault makes the
            // read fail at its end.
            if (c->inPreset && c->presets->back().pluginIds.empty()) {
                c->fault("preset \"" + c->presets->back().name + "\" names no plug-in");
            }
            ClapPreset preset;
            preset.provider = c->provider;
            preset.kind = c->kind;
            preset.location = c->location;
            preset.name = name != nullptr ? name : "";
            preset.hasLoadKey = key != nullptr;
            preset.loadKey = key != nullptr ? key : "";
            c->presets->push_back(preset);
            c->inPreset = true;
            c->keyless = key == nullptr;
            return true;
        };
        receiver.addPluginId = [](const clap::PresetDiscoveryMetadataReceiver* r,
                                  const clap::UniversalPluginId* id) {
            Crawl* c = of(r);
            ClapPreset* p = c->current("add_plugin_id");
            if (p == nullptr) return;
            if (id == nullptr || !validText(id->abi) || !validText(id->id)) {
                c->fault("add_plugin_id without an abi or an id");
                return;
            }
            // Joined with a colon, so that abi \"clap\" and id \"org.synth\" give
            // \"clap:org.synth\".
            p->pluginIds.push_back(std::string(id->abi) + ":" + id->id);
        };
        receiver.setSoundpackId = [](const clap::PresetDiscoveryMetadataReceiver* r,
                                     const char* id) {
            Crawl* c = of(r);
            // The value is only checked, not kept in the preset; the same goes for creator,
            // description, timestamps, features and extra info.
            if (c->current("set_soundpack_id") != nullptr && !validText(id))
                c->fault("set_soundpack_id with an empty id");
        };
        receiver.setFlags = [](const clap::PresetDiscoveryMetadataReceiver* r,
                               std::uint32_t flags) {
            if (ClapPreset* p = of(r)->current("set_flags")) p->flags = flags;
        };
        receiver.addCreator = [](const clap::PresetDiscoveryMetadataReceiver* r, const char* text) {
            Crawl* c = of(r);
            if (c->current("add_creator") != nullptr && !validText(text))
                c->fault("add_creator with an empty text");
        };
        receiver.setDescription = [](const clap::PresetDiscoveryMetadataReceiver* r,
                                     const char* text) {
            Crawl* c = of(r);
            if (c->current("set_description") != nullptr && !validText(text))
                c->fault("set_description with an empty text");
        };
        receiver.setTimestamps = [](const clap::PresetDiscoveryMetadataReceiver* r,
                                    clap::Timestamp created, clap::Timestamp modified) {
            Crawl* c = of(r);
            // One unknown time is fine, but a call that gives neither tells nothing and counts as
            // a fault.
            if (c->current("set_timestamps") != nullptr && created == clap::kTimestampUnknown &&
                modified == clap::kTimestampUnknown) {
                c->fault("set_timestamps with both times unknown");
            }
        };
        receiver.addFeature = [](const clap::PresetDiscoveryMetadataReceiver* r, const char* text) {
            Crawl* c = of(r);
            if (c->current("add_feature") != nullptr && !validText(text))
                c->fault("add_feature with an empty text");
        };
        receiver.addExtraInfo = [](const clap::PresetDiscoveryMetadataReceiver* r, const char* key,
                                   const char* value) {
            Crawl* c = of(r);
            if (c->current("add_extra_info") != nullptr && (!validText(key) || !validText(value)))
                c->fault("add_extra_info with an empty key or value");
        };
    }

    // One get_metadata call, and what it must leave.
    bool read(const clap::PresetDiscoveryProvider* p, std::uint32_t locationKind,
              const std::string& path) {
        kind = locationKind;
        location = path;
        // Cleared for each location, or a setter called too early would change the last preset of
        // the file read before.
        inPreset = false;
        keyless = false;
        const bool ok = p->getMetadata(
            p, locationKind, locationKind == clap::kPresetLocationPlugin ? nullptr : path.c_str(),
            &receiver);
        if (!ok) fault("get_metadata failed for " + (path.empty() ? "the plug-in" : path));
        // The last preset has no begin_preset after it to check its plug-in ids, so that is done
        // here. A location that yields no preset at all passes.
        if (inPreset && presets->back().pluginIds.empty()) {
            fault("preset \"" + presets->back().name + "\" names no plug-in");
        }
        return error.empty();
    }
};

bool hasDeclaredExtension(const std::filesystem::path& file,
                          const std::vector<std::string>& extensions) {
    // A provider that declared no file types is offered every file. Otherwise the case counts, and
    // only the part after the last dot: \"lead.v2.abc\" matches \"abc\", and a name without a dot
    // matches nothing.
    if (extensions.empty()) return true;
    const std::string name = file.filename().string();
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    return std::find(extensions.begin(), extensions.end(), name.substr(dot + 1)) !=
           extensions.end();
}

}  // namespace

// Having no discovery factory is not an error and leaves the list empty. On failure the list may
// hold presets found before the fault, and unlike in load, error must not be null.
bool ClapPlugin::discoverPresets(std::vector<ClapPreset>* presets, std::string* error) const {
    presets->clear();
    const void* found = entry_->getFactory(clap::kPresetDiscoveryFactoryId);
    if (found == nullptr) return true;
    const auto* factory = static_cast<const clap::PresetDiscoveryFactory*>(found);
    const std::uint32_t count = factory->count(factory);
    // All descriptors are checked before any provider is created, so a duplicate id or a bad
    // version is found without running provider code beyond the factory's.
    std::vector<std::string> ids;
    for (std::uint32_t i = 0; i < count; ++i) {
        const clap::PresetDiscoveryProviderDescriptor* d = factory->getDescriptor(factory, i);
        if (d == nullptr || !validText(d->id) || !validText(d->name)) {
            *error = "provider " + std::to_string(i) + " has no descriptor, id or name";
            return false;
        }
        if (!clap::versionIsCompatible(d->clapVersion)) {
            *error = std::string("provider ") + d->id + " has an incompatible version";
            return false;
        }
        if (std::find(ids.begin(), ids.end(), d->id) != ids.end()) {
            *error = std::string("two providers share the id ") + d->id;
            return false;
        }
        ids.emplace_back(d->id);
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        const clap::PresetDiscoveryProviderDescriptor* d = factory->getDescriptor(factory, i);
        auto crawl = std::make_unique<Crawl>();
        crawl->provider = d->id;
        crawl->presets = presets;
        const clap::PresetDiscoveryProvider* p = factory->create(factory, &crawl->indexer, d->id);
        if (p == nullptr) {
            *error = std::string("create gave no provider for ") + d->id;
            return false;
        }
        const auto same = [](const char* a, const char* b) {
            // Null and empty count as the same text here, and a null pointer is kept out of the
            // std::string constructor.
            return (a == nullptr ? std::string() : std::string(a)) ==
                   (b == nullptr ? std::string() : std::string(b));
        };
        bool ok = p->desc != nullptr && same(p->desc->id, d->id) && same(p->desc->name, d->name) &&
                  same(p->desc->vendor, d->vendor);
        if (!ok)
            crawl->fault(std::string("provider ") + d->id +
                         "'s descriptor differs from the factory's");
        crawl->initialising = true;
        // After a descriptor mismatch init is skipped, but the provider was created and is still
        // destroyed below.
        if (ok && !p->init(p)) crawl->fault(std::string("provider ") + d->id + "'s init failed");
        crawl->initialising = false;
        // Compares the pointer only, without following it, since a changed value need not point to
        // anything valid.
        if (crawl->indexer.indexerData != crawl.get())
            crawl->fault("the provider changed indexer_data");
        // Stops at the first fault, whether it came from init or from an earlier location.
        for (std::size_t l = 0; crawl->error.empty() && l < crawl->locations.size(); ++l) {
            if (crawl->locations[l].kind == clap::kPresetLocationPlugin) {
                crawl->read(p, clap::kPresetLocationPlugin, "");
                continue;
            }
            const std::filesystem::path path = crawl->locationPaths[l];
            std::error_code failed;
            if (!std::filesystem::exists(path, failed)) {
                crawl->fault("location " + path.string() + " does not exist");
            } else if (std::filesystem::is_directory(path, failed)) {
                // Goes into subfolders and through links to folders. The order of the entries is
                // unspecified, so the order of the presets found may differ between systems.
                for (const auto& entry : std::filesystem::recursive_directory_iterator(
                         path, std::filesystem::directory_options::follow_directory_symlink,
                         failed)) {
                    if (entry.is_regular_file(failed) &&
                        hasDeclaredExtension(entry.path(), crawl->extensions) &&
                        !crawl->read(p, clap::kPresetLocationFile, entry.path().string())) {
                        break;
                    }
                }
            } else {
                crawl->read(p, clap::kPresetLocationFile, path.string());
            }
        }
        // Comes before the error test so that the provider is destroyed on both paths, while
        // crawl, which its callbacks point to, still exists.
        p->destroy(p);
        if (!crawl->error.empty()) {
            *error = crawl->error;
            return false;
        }
    }
    return true;
}

// The plug-in's direct answer is returned; what it reports through the host's preset-load
// callbacks is read with presetLoadReports.
bool ClapPlugin::loadPreset(const ClapPreset& preset) {
    const auto* load = extension<clap::PluginPresetLoad>(clap::kExtPresetLoad);
    if (load == nullptr) return false;
    // Null and empty differ here: a plug-in preset has a null location, and a preset found without
    // a load key is given a null key, not an empty string.
    return load->fromLocation(
        plugin_, preset.kind,
        preset.kind == clap::kPresetLocationPlugin ? nullptr : preset.location.c_str(),
        preset.hasLoadKey ? preset.loadKey.c_str() : nullptr);
}

std::vector<ClapPresetLoadReport> ClapPlugin::presetLoadReports() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return presetLoadReports_;
}

}  // namespace korvelin::host
