// The VST 3 plug-in: the resonator core behind one audio effect class whose one
// object is both the component (processor) and its controller, as hosts that
// look for the controller on the component first find it. The editor edits more
// than parameters (the per-key pages, the programs, the tuning files, MIDI
// Learn), all on the core itself, so the two halves share it rather than talk
// through messages.
//
// Parameter changes and notes become the core's events at their frames (the
// core splits the block at each value; channel 2 plays the feedback voice);
// MIDI controllers come through the host's MIDI mapping as hidden parameters;
// the state is the core's versioned container (the bank, the current program,
// the tuning files' contents, the controller map); the 32 programs are a program
// list with its program-change parameter; the editor opens in the host's window
// (X11 with the host's run loop for its timer, or Win32).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "effect/core/core_event.h"
#include "effect/core/parameter_facts.h"
#include "effect/core/plugin_identity.h"
#include "effect/core/state_container.h"
#include "effect/core_with_editor.h"
#include "platform/vst3/vst3_abi.h"

#ifdef _WIN32
#include <windows.h>

#include <map>

#include "platform/os/module_handle.h"
#endif

#ifndef KORVELIN_VERSION
#error "KORVELIN_VERSION names the project's version"
#endif

namespace korvelin::vst3fmt {

namespace {

using namespace vst3;

// "KorvelinCombRes3", four words; never to change (projects store it).
constexpr Uid kProcessorCid = makeUid(0x4B6F7276, 0x656C696E, 0x436F6D62, 0x52657333);
// Read by the host as a list split at the bar; it goes out in the class records that carry
// subcategories, the narrow one and the wide one.
constexpr const char* kSubCategories = "Fx|Filter";
constexpr const char* kSdkVersion = "VST 3.7.14";
// The period asked of both timers, Win32's and the host's run loop's; the editor's idle and the
// waiting program change run at this pace.
constexpr std::uint32_t kIdlePeriodMs = 30;
constexpr int kMaxPoints = 4096;  // parameter points taken per block; later ones are dropped

// The program-change parameter, past the table's indices; and the program list.
constexpr ParamID kProgramParam = 1000;
// The root unit's programListId, the list's own id and the check in programName must agree on this
// number, or a host cannot get from the unit to the names.
constexpr ProgramListID kProgramList = 1;
// An index, not a count: with 32 programs it is 31. It doubles as the program parameter's step
// count, which is one less than the number of values.
constexpr int kLastProgram = kNumPrograms - 1;
// MIDI controllers: the host turns controller n of any channel into a value of the
// hidden parameter kControllerParams + n, which reaches the core as that controller.
constexpr ParamID kControllerParams = 2000;
// Counts the ignored controller too, so that an id minus kControllerParams is the controller's own
// number; the places that list or map controllers step over it themselves.
constexpr int kControllers = ResonatorCore::kNumControllers;

#ifdef _WIN32
// The window type is compared as text, both when the host asks what is supported and again when it
// attaches, so one constant serves the two.
constexpr const char* kWindowType = kPlatformTypeHWND;
#else
constexpr const char* kWindowType = kPlatformTypeX11EmbedWindowID;
#endif

// Capacity is in bytes and must be at least 1. Longer text is cut to capacity - 1 bytes, and the
// cleared last byte ends it; the records go to the host with no stale bytes after the text.
void copyText(const char* from, char* to, std::size_t capacity) {
    std::memset(to, 0, capacity);
    std::strncpy(to, from, capacity - 1);
}

// ASCII and UTF-8 to the 16-bit units of the interface's texts, NUL-terminated
// within capacity, the rest zero.
void copyText16(const char* from, char16* to, std::size_t capacity) {
    // Capacity counts 16-bit units, not bytes, hence the product here; callers pass 128 or 64, not
    // a sizeof.
    std::memset(to, 0, capacity * sizeof(char16));
    std::size_t n = 0;
    // The loop stops one unit short of capacity, so the zero laid down by the memset stays as the
    // terminator.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(from);
         *p != 0 && n + 1 < capacity;) {
        std::uint32_t c = *p++;
        // The lead byte tells how many continuation bytes follow: 0xC3 gives 1, 0xE2 gives 2, 0xF0
        // gives 3, and plain ASCII none.
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        // Strips the length marker from the lead byte: the mask is 0x1F, 0x0F or 0x07 for 1, 2 or
        // 3 continuation bytes.
        if (extra > 0) c &= 0x3Fu >> extra;
        // Each continuation byte adds six bits: C3 A9 becomes 3, then 3 << 6 | 0x29 = 0xE9. A byte
        // that is no continuation ends the sequence early, so a text cut in mid-character cannot
        // carry the pointer past its NUL.
        for (; extra > 0 && (*p & 0xC0) == 0x80; --extra) c = c << 6 | (*p++ & 0x3F);
        // A character above 0xFFFF would need two units; it becomes one question mark instead.
        to[n++] = c < 0x10000 ? static_cast<char16>(c) : u'?';
    }
}

// Reads at most capacity units, so the text need not be terminated within them. A unit outside
// ASCII becomes a question mark; that is enough for valueByString, which parses numbers and the
// core's own value texts.
std::string toNarrow(const char16* text, std::size_t capacity) {
    std::string out;
    for (std::size_t i = 0; i < capacity && text[i] != 0; ++i) {
        out += text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
    }
    return out;
}

bool listedParam(ParamID id) { return parameter_facts::isListed(id); }

std::string unitOf(int index) { return parameter_facts::unitOf(index); }

// True for the hidden parameters that stand for a MIDI controller. The lower bound is tested
// before the subtraction, and the ignored controller's id is refused, so its number does not reach
// the core from here.
bool controllerParam(ParamID id) {
    return id >= kControllerParams && id < kControllerParams + kControllers &&
           id - kControllerParams != static_cast<ParamID>(kIgnoredController);
}

// Every object hands out one table pointer per interface; each such face leads
// back to its object.
template <class Owner>
struct Face {
    // Must stay the first member: the host treats the address of a face as an interface pointer
    // and reads the table pointer from its start.
    const void* vtbl;
    Owner* owner;
};

// Holds only for a pointer that really is a Face of this Owner. The tables keep to that:
// Instance's faces carry InstanceCalls functions and View's faces carry ViewCalls functions.
template <class Owner>
Owner* ownerOf(void* self) {
    return static_cast<Face<Owner>*>(self)->owner;
}

class Instance;

// The editor's view: the window inside the host's, with its timer.
class View {
public:
    // Takes a reference on the instance and makes itself known to it; the destructor undoes both.
    explicit View(Instance* instance);
    ~View();
    // The pointer the host knows the view by. It adds no reference: the count of 1 a new view
    // starts with is what createView hands over.
    IPlugView* view() { return reinterpret_cast<IPlugView*>(&view_); }
    // The editor's window took a new size: true when the host fitted its own.
    bool resizedByEditor(int width, int height);

private:
    friend struct ViewCalls;
    tresult queryInterface(const char* iid, void** obj);
    uint32 addRef() { return ++count_; }
    // The count is kept in a local because the object may be gone by the time it is returned.
    uint32 release() {
        const uint32 n = --count_;
        if (n == 0) delete this;
        return n;
    }
    // Starts the timer, then opens the editor inside the parent window; a failure leaves neither
    // running.
    tresult attached(void* parent, FIDString type);
    tresult removed();
    tresult getSize(ViewRect* rect);
    void startTimer();
    void stopTimer();

    // Two faces on one object and one count: a reference taken through the timer's face keeps the
    // view alive just as one taken through the view's does.
    Face<View> view_;
    Face<View> timer_;
    // Starts at 1, the creator's reference.
    std::atomic<uint32> count_{1};
    // Counted: the constructor adds a reference and the destructor gives it back, so the core
    // outlives the view that draws it.
    Instance* instance_;
    IPlugFrame* frame_ = nullptr;  // the host's, borrowed until setFrame(null)
    // True from a successful open until removed(). The timer runs a little before that, so onTimer
    // looks here before it calls the editor.
    bool attached_ = false;
#ifdef _WIN32
    // Zero means no timer; otherwise the id is also the key in windowsTimers().
    UINT_PTR timerId_ = 0;
#else
    // Holds a reference, and is non-null only while the timer is registered with it; attached()
    // reads it to learn whether startTimer succeeded.
    IRunLoop* runLoop_ = nullptr;
#endif
};

// The object behind the component, processor, controller, unit and MIDI mapping interfaces. The
// host's calls arrive through the tables, and the core calls back through HostServices. Between
// the threads pass a program number in programRequest_ and a flag in releaseOnNextBlock_, both
// atomic; the block's buffers are sized in setupProcessing and then used by process without
// allocating.
class Instance final : public HostServices {
public:
    // Binds the faces and nothing more: the core is made in initialize, so a host that only asks
    // for interfaces does not pay for it, and the methods that need the core test for null first.
    Instance()
        : component_{&kComponentVtbl, this},
          processor_{&kProcessorVtbl, this},
          requirements_{&kRequirementsVtbl, this},
          controller_{&kControllerVtbl, this},
          units_{&kUnitsVtbl, this},
          midiMapping_{&kMidiMappingVtbl, this} {}

    void* component() { return &component_; }
    uint32 addRef() { return ++count_; }
    // The last release deletes the object. The destructor is private, so an Instance cannot be put
    // on the stack or deleted from outside.
    uint32 release() {
        const uint32 n = --count_;
        if (n == 0) delete this;
        return n;
    }
    tresult queryInterface(const char* iid, void** obj);

    // Null until the first successful initialize. terminate leaves the core in place, so it can
    // still be there after that.
    CoreWithEditor* core() { return core_.get(); }
    // A plain pointer with no reference: the view counts the instance, and counting back would
    // keep both alive for good.
    void setView(View* view) { view_ = view; }

    // The core's host ----------------------------------------------------------------

    // The editor's knob edits, as the host's edits (user-interface thread).
    void beginEdit(int index) override { edit(0, index, 0.0f); }
    // The three overrides share edit(), whose kind is 0 for the start of a gesture, 1 for a value
    // and 2 for its end.
    void performEdit(int index, float value) override { edit(1, index, value); }
    void endEdit(int index) override { edit(2, index, 0.0f); }
    void edit(int kind, int index, float value) {
        // Edits made before the host has set its handler are dropped, as are those of table
        // entries that are not listed: the host was never given their ids.
        if (handler_ == nullptr || index < 0 || !listedParam(static_cast<ParamID>(index))) return;
        const auto id = static_cast<ParamID>(index);
        if (kind == 0) {
            handler_->vtbl->beginEdit(handler_, id);
        } else if (kind == 1) {
            handler_->vtbl->performEdit(handler_, id, value);
        } else {
            handler_->vtbl->endEdit(handler_, id);
        }
    }
    // False when no view exists or when the view's host refuses the size.
    bool requestEditorSize(int width, int height) override {
        return view_ != nullptr && view_->resizedByEditor(width, height);
    }
    void parametersChanged(Changed what) override {
        // New names also send the values flag, since the two are flags of one call; other changes
        // send the values flag alone.
        restart(what == Changed::kNames ? kParamTitlesChanged | kParamValuesChanged
                                        : kParamValuesChanged);
    }

    // A program chosen through the processor's queue, taken on the user-interface
    // thread (at the editor's timer and the controller's next calls).
    void takeProgramRequest() {
        // Takes the request and leaves -1, the mark for none, in one step, so a request stored
        // meanwhile by the audio thread is not lost. The slot holds one number: if 4 and then 9
        // arrive before the timer fires, only 9 is set.
        const int p = programRequest_.exchange(-1, std::memory_order_acq_rel);
        // A request for the program already current does nothing, so the host is not asked to read
        // its values again for no change.
        if (p >= 0 && core_ != nullptr && p != core_->getProgram()) {
            core_->setProgram(p);
            restart(kParamValuesChanged);
        }
    }

private:
    // Covers a host that lets go without calling terminate.
    ~Instance() { releaseHostObjects(); }

    // Clears each pointer after its release, so that terminate followed by the destructor does not
    // release twice.
    void releaseHostObjects() {
        if (handler_ != nullptr) handler_->vtbl->release(handler_);
        handler_ = nullptr;
        if (context_ != nullptr) context_->vtbl->release(context_);
        context_ = nullptr;
    }
    // The handler is for the user-interface thread only (the one that initialized us).
    void restart(int32 flags) {
        // From another thread the request is dropped, not queued. uiThread_ is set in initialize,
        // before the host can be using the controller's calls.
        if (handler_ != nullptr && std::this_thread::get_id() == uiThread_) {
            handler_->vtbl->restartComponent(handler_, flags);
        }
    }

    // IPluginBase -------------------------------------------------------------------

    tresult initialize(FUnknown* context) {
        // One object answers both halves: a host that initializes the controller
        // too meets the object already initialized.
        if (initialized_) return kResultFalse;
        // After terminate the core is still here, with its programs, and a second initialize takes
        // it up again rather than making a new one.
        if (!core_) {
            try {
                // nothrow covers only the object's own block; what its constructor allocates may
                // still throw, which the catch turns into the same result.
                core_.reset(new (std::nothrow) CoreWithEditor(this));
            } catch (...) {
                core_.reset();  // memory for the programs or the engine could not be had
            }
            // The core can also be built and yet report that memory ran short; such a core is
            // thrown away, so that a non-null core_ means a usable one.
            if (core_ != nullptr && core_->outOfMemory()) core_.reset();
            if (!core_) return kOutOfMemory;
        }
        // The thread that initializes counts as the user-interface thread from here on; restart
        // compares against it.
        uiThread_ = std::this_thread::get_id();
        if (context != nullptr) {
            // The reference is given back in releaseHostObjects.
            context->vtbl->addRef(context);
            context_ = context;
        }
        // Set last, so that an initialize that failed for memory can be tried again.
        initialized_ = true;
        return kResultOk;
    }

    // Gives back the host's objects and lets initialize run again. The handler goes too, so edits
    // reach the host again only after a new setComponentHandler. The core stays.
    tresult terminate() {
        releaseHostObjects();
        initialized_ = false;
        return kResultOk;
    }

    // IComponent --------------------------------------------------------------------

    static bool validBus(MediaType type, BusDirection dir, int32 index) {
        // One bus of each kind, so 0 is the sole index: audio in, audio out and notes in. There is
        // no event output.
        if (index != 0) return false;
        if (type == kAudio) return dir == kInput || dir == kOutput;
        return type == kEvent && dir == kInput;
    }

    // Must agree with validBus: a count of 1 here is exactly a pair of type and direction that
    // validBus accepts at index 0.
    static int32 busCount(MediaType type, BusDirection dir) {
        if (type == kAudio) return dir == kInput || dir == kOutput ? 1 : 0;
        return type == kEvent && dir == kInput ? 1 : 0;
    }

    static tresult busInfo(MediaType type, BusDirection dir, int32 index, BusInfo* bus) {
        if (bus == nullptr || !validBus(type, dir, index)) return kInvalidArgument;
        // Cleared first, so that fields not set below reach the host as zero.
        std::memset(bus, 0, sizeof *bus);
        bus->mediaType = type;
        bus->direction = dir;
        bus->busType = kMain;
        bus->flags = kDefaultActive;
        if (type == kAudio) {
            bus->channelCount = 2;
            copyText16(dir == kInput ? "Stereo In" : "Stereo Out", bus->name, 128);
        } else {
            // One per MIDI channel; translateEvent accepts channels 0 to 15 to match.
            bus->channelCount = 16;
            copyText16("Notes", bus->name, 128);
        }
        return kResultOk;
    }

    tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) {
        if (!validBus(type, dir, index)) return kInvalidArgument;
        busActive_[type == kAudio ? dir : 2] = state != 0;
        return kResultOk;
    }

    tresult setActive(TBool state) {
        if (core_ == nullptr) return kNotInitialized;
        // Before setupProcessing has succeeded there is no rate and there are no buffers, so
        // activation is refused. Deactivation needs neither.
        if (state != 0 && !prepared_) return kResultFalse;
        if (state != 0) {
            // The rings and envelopes clear; the next block's first events end
            // every note still held.
            core_->resume();
            // Left for the next block with frames to act on, because notes are ended by an event
            // inside the core's run. The exchange in process takes the flag, so one activation
            // gives one release.
            releaseOnNextBlock_ = true;
        }
        // While this is true setupProcessing is refused, which keeps the buffers from being
        // resized in mid-use.
        active_ = state != 0;
        return kResultOk;
    }

    // Reads the stream to its end, parses the bytes into a State of its own, and only then touches
    // the core: a stream that is too long or is not a state leaves the sound as it was.
    tresult setState(IBStream* stream) {
        if (stream == nullptr || core_ == nullptr) return kInvalidArgument;
        try {
            std::vector<std::uint8_t> bytes;
            std::uint8_t chunk[65536];
            for (;;) {
                int32 n = 0;
                // A failed read ends the loop as the end of the stream does; whether the bytes so
                // far make a whole state is for the container's reader to say.
                if (stream->vtbl->read(stream, chunk, sizeof chunk, &n) != kResultOk) break;
                if (n <= 0) break;  // the end: a short read still succeeds
                // A count above what was asked would take the insert past the chunk's end. The
                // size limit is tested before the bytes are added, so a stream without an end
                // stops here rather than filling memory.
                if (n > static_cast<int32>(sizeof chunk) ||
                    bytes.size() + static_cast<std::size_t>(n) > state_container::kMaxStateBytes) {
                    return kResultFalse;
                }
                bytes.insert(bytes.end(), chunk, chunk + n);
            }
            state_container::State state;
            // The last point of refusal: nothing in the core has changed yet.
            if (!state_container::read(bytes.data(), bytes.size(), &state)) return kResultFalse;
            state_container::placeMissingMaps(state);
            // Values still waiting from before the load are older than it.
            core_->dropKeptValues();
            // The bank and its current program go in together, so the program number is not set
            // apart against an older bank.
            core_->restoreBank(state.bank.data(), state.program);
            // The assignments of MIDI Learn are the state's: none when it has none.
            ResonatorCore::ControllerMap map;
            // -1 marks a parameter or slot with no assignment. A list whose length differs from
            // the map's is not copied in part; the whole map stays unassigned.
            map.fill(-1);
            if (state.controllers.size() == map.size()) {
                std::copy(state.controllers.begin(), state.controllers.end(), map.begin());
            }
            core_->setControllerMap(map);
        } catch (...) {
            return kOutOfMemory;
        }
        // A program change still waiting was meant for the bank just replaced; left in place, the
        // next timer tick would move away from the program the state chose.
        programRequest_.store(-1, std::memory_order_release);
        // Tells the host to read the parameter values again.
        restart(kParamValuesChanged);
        return kResultOk;
    }

    tresult getState(IBStream* stream) {
        if (stream == nullptr || core_ == nullptr) return kInvalidArgument;
        // A program change that came by the audio thread may still be waiting; taking it first
        // makes the saved program the one the host last asked for.
        takeProgramRequest();
        try {
            state_container::State state;
            // copyBank writes through a bare pointer, so the room for the whole bank must be there
            // first. It returns the current program, which is saved beside the bank.
            state.bank.resize(kNumPrograms);
            state.program = core_->copyBank(state.bank.data());
            state.tunings = state_container::readTuningMaps(state.bank.data());
            // With nothing assigned the list stays empty, and setState reads an empty list as a
            // map without assignments.
            if (core_->hasControllers()) {
                const ResonatorCore::ControllerMap map = core_->controllerMap();
                state.controllers.assign(map.begin(), map.end());
            }
            const std::vector<std::uint8_t> bytes = state_container::write(state);
            // Written where the stream stands: hosts put their own bytes before ours.
            std::size_t at = 0;
            // The stream may take less than it is offered, so the loop goes on from what it took.
            // One write offers at most 1 << 20 = 1048576 bytes; a state of 2.5 times that needs
            // three writes when each is taken whole.
            while (at < bytes.size()) {
                int32 n = 0;
                const auto ask =
                    static_cast<int32>(std::min<std::size_t>(bytes.size() - at, 1 << 20));
                // The interface's write takes a pointer to non-const, hence the cast.
                if (stream->vtbl->write(stream, const_cast<std::uint8_t*>(bytes.data()) + at, ask,
                                        &n) != kResultOk ||
                    n <= 0 || n > ask) {
                    // A stream that takes nothing would hold the loop here for ever, and one that
                    // claims more than it was offered would carry the position past the end; both
                    // end the save.
                    return kResultFalse;
                }
                at += static_cast<std::size_t>(n);
            }
        } catch (...) {
            return kOutOfMemory;
        }
        return kResultOk;
    }

    // IAudioProcessor ---------------------------------------------------------------

    static tresult setBusArrangements(SpeakerArrangement* ins, int32 numIns,
                                      SpeakerArrangement* outs, int32 numOuts) {
        // Stereo in and out, nothing else: a refusal keeps the stereo buses.
        if (numIns == 1 && numOuts == 1 && ins != nullptr && outs != nullptr &&
            ins[0] == kArrStereo && outs[0] == kArrStereo) {
            // Both sides must be stereo in the same call; one mono side refuses the whole
            // arrangement.
            return kResultTrue;
        }
        return kResultFalse;
    }

    // Makes the room for the largest block, then gives the core its rate and block size. It must
    // succeed before setActive(true), and may be called again after a deactivation.
    tresult setupProcessing(const ProcessSetup* setup) {
        if (setup == nullptr || core_ == nullptr) return kInvalidArgument;
        // The audio thread may be reading the buffers that are about to be resized.
        if (active_) return kResultFalse;
        if (setup->symbolicSampleSize != kSample32 && setup->symbolicSampleSize != kSample64) {
            return kResultFalse;
        }
        const int frames = setup->maxSamplesPerBlock;
        // The rate's range is written as a negated test so that a rate that is not a number fails
        // it too: both comparisons are false, and the negation refuses it.
        if (frames <= 0 || !(setup->sampleRate >= 1.0 && setup->sampleRate <= 1.0e7)) {
            return kInvalidArgument;
        }
        try {
            // process runs on the audio thread and must not allocate, so the silence, the scratch
            // channels and the list of points get their full size here.
            silence_.assign(static_cast<std::size_t>(frames), 0.0f);
            for (auto& s : scratch_) s.assign(static_cast<std::size_t>(frames), 0.0f);
            points_.resize(kMaxPoints);
        } catch (...) {
            return kOutOfMemory;
        }
        // A new rate re-tunes the keys and their envelope lengths.
        core_->setSampleRate(static_cast<float>(setup->sampleRate));
        core_->setBlockSize(frames);
        // Comes after the rate and the block size, so the core starts clear under the new
        // settings.
        core_->resume();
        // The limit process holds the host to; the silence and scratch channels are exactly this
        // long.
        maxFrames_ = frames;
        prepared_ = true;
        return kResultOk;
    }

    // One parameter point of a block, in the order it came.
    struct Point {
        // Already clamped to the block by gatherPoints, so it can be used as a frame without
        // another test.
        int32 offset;
        // The place in arrival order, counted across the queues; it settles points at the same
        // frame.
        int32 order;
        ParamID id;
        float value;
    };

    // The points of the block's queues, in frame order (the order they came at
    // equal frames). Audio thread: the room was made in setupProcessing.
    int gatherPoints(IParameterChanges* changes, int32 frames) noexcept {
        // A host may leave the list out when nothing changed; that counts as no points.
        if (changes == nullptr) return 0;
        int count = 0;
        const int32 queues = changes->vtbl->getParameterCount(changes);
        for (int32 q = 0; q < queues; ++q) {
            IParamValueQueue* queue = changes->vtbl->getParameterData(changes, q);
            if (queue == nullptr) continue;
            const ParamID id = queue->vtbl->getParameterId(queue);
            // Ids with no meaning here are passed over before their points are read, so they take
            // none of the list's room.
            if (!listedParam(id) && !controllerParam(id) && id != kProgramParam) continue;
            const int32 n = queue->vtbl->getPointCount(queue);
            // The limit is the list's size, kMaxPoints after setupProcessing and zero before it,
            // so points are not written past the room that was made.
            for (int32 i = 0; i < n && count < static_cast<int>(points_.size()); ++i) {
                int32 offset = 0;
                ParamValue value = 0.0;
                // A point that cannot be read is skipped and the queue goes on.
                if (queue->vtbl->getPoint(queue, i, &offset, &value) != kResultOk) continue;
                // The host's double as the float the core keeps; a value with no stored form gives
                // nothing and the point is dropped.
                const std::optional<float> stored = parameter_facts::storedValue(value);
                if (!stored) continue;
                // Brings a stray offset into the block: in 256 frames, 300 becomes 255 and -3
                // becomes 0. The inner max serves a flush, where frames is 0 and the upper bound
                // must still be 0.
                offset = std::clamp(offset, 0, std::max(frames - 1, 0));
                points_[count] = {offset, count, id, *stored};
                ++count;
            }
        }
        // Queues come one parameter after another, so their points must be merged by frame.
        // std::sort does not keep equal elements in order, hence the second key: with A at 64, B
        // at 0 and B at 64 the result is B 0, A 64, B 64.
        std::sort(points_.begin(), points_.begin() + count, [](const Point& a, const Point& b) {
            return a.offset != b.offset ? a.offset < b.offset : a.order < b.order;
        });
        return count;
    }

    // A point as the core's event; false for one that is no event of the core's (a
    // program change, which the user-interface thread takes).
    bool translatePoint(const Point& p, CoreEvent* event) noexcept {
        if (p.id == kProgramParam) {
            // The range is cut into equal steps, one per program: with 32 of them 0.5 gives 16,
            // and 1.0 gives 32, which the min brings back to 31.
            const int program =
                std::min(kLastProgram, static_cast<int>(p.value * (kLastProgram + 1)));
            // Only noted here, for takeProgramRequest on the user-interface thread. A later
            // program point in the same block replaces it.
            programRequest_.store(program, std::memory_order_release);
            return false;
        }
        if (controllerParam(p.id)) {
            *event = CoreEvent::noteOff(static_cast<std::uint32_t>(p.offset), 0,
                                        static_cast<int>(p.id - kControllerParams));
            // The note-off above serves as a filled-in event with a frame, channel 0 and the
            // controller's number in the note's place; the kind and value are then overwritten.
            // Channel 0 stands for whichever channel the controller came on, since the hidden
            // parameter does not carry it.
            event->kind = CoreEvent::Kind::kController;
            event->velocity = p.value;
            return true;
        }
        *event = CoreEvent::parameter(static_cast<std::uint32_t>(p.offset), static_cast<int>(p.id),
                                      p.value);
        return true;
    }

    // A note of the event list as the core's; false for anything else.
    static bool translateEvent(const Event& e, int32 at, CoreEvent* event) noexcept {
        // There is one event bus; a note for any other is ignored.
        if (e.busIndex != 0) return false;
        // The frame comes from the caller, which has clamped it, not from the event's own offset.
        const auto frame = static_cast<std::uint32_t>(at);
        if (e.type == kNoteOnEvent) {
            const NoteOnEvent& n = e.noteOn;
            // Fields are checked here, before they reach the core as numbers of a channel and a
            // key.
            if (n.channel < 0 || n.channel > 15 || n.pitch < 0 || n.pitch > 127) return false;
            // In MIDI's 127 steps, as the other formats give it, so that the same notes
            // sound the same in each. Velocity 0 is still a note-on; a velocity that is
            // not a number is the softest.
            const double v = n.velocity;
            // 0.5 gives 63.5 and rounds to 64; 0.001 gives 0.127 and rounds to 0, which the max
            // below lifts to 1, so a note-on does not turn into the zero that means note-off in
            // MIDI. The test for not-a-number comes first because clamp would let it through.
            const long m = std::isnan(v) ? 1 : std::lround(std::clamp(v, 0.0, 1.0) * 127.0);
            *event = CoreEvent::noteOn(frame, n.channel, n.pitch,
                                       velocityOfMidi(static_cast<int>(std::max(1L, m))));
            return true;
        }
        if (e.type == kNoteOffEvent) {
            const NoteOffEvent& n = e.noteOff;
            if (n.channel < 0 || n.channel > 15 || n.pitch < 0 || n.pitch > 127) return false;
            // Channel 2 plays the feedback voice, every other channel the keys (the core's rule).
            *event = CoreEvent::noteOff(frame, n.channel, n.pitch);
            return true;
        }
        return false;  // pressure, expressions, system exclusive: no use here
    }

    // A block's points and notes as the core's events, one at a time in frame order
    // (the points first at equal frames); an activation's release of every note
    // comes first. Audio thread.
    class BlockEvents final : public CoreEventSource {
    public:
        // Lives for one call of run: it borrows the instance's points, already sorted, and the
        // host's list, whose length is read once. frames must be at least 1, which process sees to
        // by handling a flush earlier.
        BlockEvents(Instance& owner, int points, IEventList* events, int32 frames, bool release)
            : owner_(owner),
              points_(points),
              events_(events),
              eventCount_(events != nullptr ? events->vtbl->getEventCount(events) : 0),
              frames_(frames),
              release_(release) {}

        // Merges two ordered sources: the sorted points and the host's notes, which are taken in
        // the order of the list and not sorted here. Items that are no event for the core are
        // passed over inside the loop, so false means both sources are empty.
        bool next(CoreEvent* event) noexcept override {
            if (release_) {
                // Cleared before the return so that the release is given once. Its -1 for channel
                // and note stands for every note.
                release_ = false;
                *event = CoreEvent::noteOff(0, -1, -1);
                return true;
            }
            for (;;) {
                // Holds one note ahead in e_ until the points before it are out. The index moves
                // on even when getEvent fails, so an unreadable entry is skipped rather than tried
                // for ever.
                while (!haveEvent_ && nextEvent_ < eventCount_) {
                    haveEvent_ = events_->vtbl->getEvent(events_, nextEvent_++, &e_) == kResultOk;
                }
                const bool havePoint = nextPoint_ < points_;
                if (!havePoint && !haveEvent_) return false;
                // With no note left this is frames_, one past the last frame a point can have, so
                // the remaining points all pass the test below.
                const int32 eventAt =
                    haveEvent_ ? std::clamp(e_.sampleOffset, 0, frames_ - 1) : frames_;
                // The equal sign puts points first: with points at 10 and 64 and a note at 64, the
                // order is point 10, point 64, note 64, so the note starts with the new value.
                if (havePoint && owner_.points_[nextPoint_].offset <= eventAt) {
                    // The index moves on whether or not the point becomes an event; a program
                    // change yields none, and the loop looks for the next item.
                    if (owner_.translatePoint(owner_.points_[nextPoint_++], event)) return true;
                    continue;
                }
                // Marked as used before it is translated, so a kind of event that is not handled
                // is dropped and the next one is fetched.
                haveEvent_ = false;
                if (translateEvent(e_, eventAt, event)) return true;
            }
        }

    private:
        Instance& owner_;
        int points_;
        int nextPoint_ = 0;
        IEventList* events_;
        int32 eventCount_;
        int32 nextEvent_ = 0;
        int32 frames_;
        bool release_;
        // True while e_ holds a note that was fetched but not yet handed over.
        bool haveEvent_ = false;
        Event e_{};
    };

    // Values controllers set (MIDI Learn), as the plug-in's own changes to the host,
    // at the block's last frame. Audio thread.
    void reportControlledValues(IParameterChanges* changes, int32 at) noexcept {
        // One bit per parameter, by table index: bit 5 stands for parameter 5. The indices walked
        // below must therefore fit in 64 bits.
        const std::uint64_t moved = core_->takeControlledParameters();
        if (moved == 0 || changes == nullptr) return;
        for (int index = 0; index < kNumGlobals; ++index) {
            const auto id = static_cast<ParamID>(index);
            // Skips parameters the controllers did not move, and those the host has not been told
            // of.
            if ((moved & (std::uint64_t{1} << index)) == 0 || !listedParam(id)) continue;
            int32 queueIndex = 0, pointIndex = 0;
            IParamValueQueue* queue = changes->vtbl->addParameterData(changes, &id, &queueIndex);
            // The host may decline to give a queue; that value is then not reported and the others
            // still are.
            if (queue != nullptr) {
                queue->vtbl->addPoint(queue, at, core_->hostValue(index), &pointIndex);
            }
        }
    }

    // Gathers the parameter points, chooses the core's input and output pointers, lets the core
    // pull its events through BlockEvents while it renders, then reports what controllers moved.
    // Buffers the host did not supply are replaced by silence or scratch, so the core has two
    // valid channels each way.
    tresult process(ProcessData* data) noexcept {
        if (data == nullptr || core_ == nullptr) return kInvalidArgument;
        const int32 frames = data->numSamples;
        // The buffers are maxFrames_ long. Before setupProcessing that is 0, so only a flush
        // passes.
        if (frames < 0 || frames > maxFrames_) return kInvalidArgument;
        const int pointCount = gatherPoints(data->inputParameterChanges, frames);
        // Returns before the release flag is taken, so an activation's release still waits for the
        // first block with audio. Notes are not read here.
        if (frames == 0) {
            // A flush: the values, and no audio.
            for (int i = 0; i < pointCount; ++i) {
                CoreEvent e;
                // A program change is stored by translatePoint itself and needs nothing more.
                if (!translatePoint(points_[i], &e)) continue;
                if (e.kind == CoreEvent::Kind::kParameter) {
                    core_->setParameterFromAudio(e.index, e.value);
                } else {
                    // Controllers go through the core's own event path, since MIDI Learn decides
                    // what they move.
                    core_->takeEvent(e, 0);
                }
            }
            reportControlledValues(data->outputParameterChanges, 0);
            return kResultOk;
        }
        const bool wide = data->symbolicSampleSize == kSample64;
        // The starting point for both sample sizes: outputs to scratch and inputs from silence.
        // The code below replaces a pointer only where the host gave a usable buffer.
        float* out[2] = {scratch_[0].data(), scratch_[1].data()};
        const float* in[2] = {silence_.data(), silence_.data()};
        AudioBusBuffers* outBus = data->numOutputs >= 1 ? data->outputs : nullptr;
        AudioBusBuffers* inBus = data->numInputs >= 1 ? data->inputs : nullptr;
        if (wide) {
            // Double buffers go through float copies: the core computes in float.
            if (inBus != nullptr && inBus->channelBuffers64 != nullptr && inBus->numChannels >= 1) {
                for (int c = 0; c < 2; ++c) {
                    // The min makes a mono input feed both sides: with one channel, c = 1 reads
                    // channel 0 again.
                    const double* src =
                        inBus->channelBuffers64[std::min(c, inBus->numChannels - 1)];
                    if (src == nullptr) continue;
                    for (int32 i = 0; i < frames; ++i) {
                        // Scratch channels 2 and 3 hold the inputs, apart from 0 and 1, which the
                        // core writes.
                        scratch_[2 + c][i] = static_cast<float>(src[i]);
                    }
                    in[c] = scratch_[2 + c].data();
                }
            }
        } else {
            if (inBus != nullptr && inBus->channelBuffers32 != nullptr && inBus->numChannels >= 1) {
                for (int c = 0; c < 2; ++c) {
                    const float* src = inBus->channelBuffers32[std::min(c, inBus->numChannels - 1)];
                    // A channel without a buffer keeps the silence set above.
                    if (src != nullptr) in[c] = src;
                }
            }
            // The core writes two channels, so the host's buffers are used directly only when both
            // exist; otherwise the output stays in scratch.
            if (outBus != nullptr && outBus->channelBuffers32 != nullptr &&
                outBus->numChannels >= 2 && outBus->channelBuffers32[0] != nullptr &&
                outBus->channelBuffers32[1] != nullptr) {
                out[0] = outBus->channelBuffers32[0];
                out[1] = outBus->channelBuffers32[1];
            }
        }
        // No channel is marked silent: the rings can sound on after the input has stopped.
        if (outBus != nullptr) outBus->silenceFlags = 0;

        // The core splits the block where a value changes; notes take effect at their frame.
        // The inputs are read before the outputs are written: they may be the same buffers.
        BlockEvents events(*this, pointCount, data->inputEvents, frames,
                           releaseOnNextBlock_.exchange(false));
        // The core asks the source for events as it goes, so events must outlive this call; it
        // does, being a local of this block.
        core_->run(in, out, static_cast<std::uint32_t>(frames), &events);
        // After the run, so that values moved by controllers in this very block are included.
        reportControlledValues(data->outputParameterChanges, frames - 1);

        // In this case out still points to the scratch channels, and their floats are widened into
        // as many of the first two channels as the host has.
        if (wide && outBus != nullptr && outBus->channelBuffers64 != nullptr) {
            for (int c = 0; c < std::min(2, outBus->numChannels); ++c) {
                double* dst = outBus->channelBuffers64[c];
                if (dst == nullptr) continue;
                for (int32 i = 0; i < frames; ++i) dst[i] = out[c][i];
            }
        }
        return kResultOk;
    }

    // IEditController ----------------------------------------------------------------

    // The knobs that act on the sound, the program, then a hidden parameter per
    // MIDI controller (126 is never assigned).
    static constexpr int32 kFirstControllerParam = parameter_facts::kNumListed + 1;
    // One is added for the program, inside kFirstControllerParam, and one taken away for the
    // controller that is not offered.
    static int32 parameterCount() { return kFirstControllerParam + kControllers - 1; }
    // From a place in the host's list to a controller's number, closing the gap at the ignored
    // one: places 0 to 125 are those controllers, and place 126 is controller 127.
    static int controllerAt(int32 n) {
        const int c = n - kFirstControllerParam;
        return c < kIgnoredController ? c : c + 1;
    }

    // The list has three stretches: the listed knobs, one place for the program, then the
    // controllers. The ids do not follow the places, so hosts must use the id given here.
    tresult parameterInfo(int32 n, ParameterInfo* info) const {
        if (info == nullptr || n < 0 || n >= parameterCount()) return kInvalidArgument;
        std::memset(info, 0, sizeof *info);
        info->unitId = kRootUnitId;
        if (n == parameter_facts::kNumListed) {
            info->id = kProgramParam;
            copyText16("Program", info->title, 128);
            copyText16("Prg", info->shortTitle, 128);
            // Steps, not values: 31 steps for 32 programs.
            info->stepCount = kLastProgram;
            info->defaultNormalizedValue = 0.0;
            info->flags = kCanAutomate | kIsList | kIsProgramChange;
            return kResultOk;
        }
        if (n >= kFirstControllerParam) {
            // The host's MIDI mapping hands controllers in as these; hosts list them not.
            const int controller = controllerAt(n);
            info->id = kControllerParams + static_cast<ParamID>(controller);
            copyText16(("MIDI CC " + std::to_string(controller)).c_str(), info->title, 128);
            copyText16(("CC " + std::to_string(controller)).c_str(), info->shortTitle, 128);
            info->stepCount = 127;
            info->flags = kIsHidden;
            return kResultOk;
        }
        // The place in the list becomes the table index, and that index is the id; what the other
        // calls take is therefore the index and not the place.
        const int index = parameter_facts::listedIndex(n);
        const GlobalParameter& p = kGlobalParameters[index];
        info->id = static_cast<ParamID>(index);
        copyText16(p.name, info->title, 128);
        copyText16(p.control, info->shortTitle, 128);
        copyText16(unitOf(index).c_str(), info->units, 128);
        info->stepCount = 0;
        info->defaultNormalizedValue = p.defaultValue;
        info->flags = kCanAutomate;
        return kResultOk;
    }

    tresult stringByValue(ParamID id, ParamValue value, char16* out) {
        if (out == nullptr) return kInvalidArgument;
        if (id == kProgramParam) {
            // The same rounding as elsewhere, so the text names the program that the value would
            // select.
            const int program = static_cast<int>(toPlain(id, value));
            const std::string name = programNameOf(program);
            // Programs count from 1 for people and from 0 inside; a program without a name shows
            // its number alone.
            copyText16((std::to_string(program + 1) + (name.empty() ? "" : " " + name)).c_str(),
                       out, 128);
            return kResultOk;
        }
        if (controllerParam(id)) {
            // Back to MIDI's steps: 0.5 shows as 64.
            copyText16(std::to_string(std::lround(std::clamp(value, 0.0, 1.0) * 127.0)).c_str(),
                       out, 128);
            return kResultOk;
        }
        char text[128];
        if (!listedParam(id) ||
            !parameter_facts::valueToText(static_cast<int>(id), value, text, sizeof text)) {
            return kInvalidArgument;
        }
        // The number alone: the unit is the parameter's unit text.
        const std::string unit = unitOf(static_cast<int>(id));
        const std::size_t length = std::strlen(text);
        // Cuts the unit and the one character before it: for "440 Hz" with the unit "Hz" the
        // length is 6, and the zero goes in at 6 - 2 - 1 = 3, leaving "440". The length test keeps
        // a text that has nothing before its unit whole.
        if (!unit.empty() && length > unit.size() + 1) text[length - unit.size() - 1] = '\0';
        copyText16(text, out, 128);
        return kResultOk;
    }

    tresult valueByString(ParamID id, const TChar* string, ParamValue* value) {
        if (string == nullptr || value == nullptr) return kInvalidArgument;
        const std::string text = toNarrow(string, 128);
        if (id == kProgramParam) {
            int program = 0;
            // Reads the leading number and ignores what follows, so the text stringByValue makes,
            // number and name, is taken back: "3 Name" gives program index 2, stored as 2 / 31.
            if (std::sscanf(text.c_str(), "%d", &program) != 1 || program < 1 ||
                program > kLastProgram + 1) {
                return kResultFalse;
            }
            *value = toNormalized(id, program - 1);
            return kResultOk;
        }
        if (controllerParam(id)) {
            int v = -1;
            // The start value of -1 lies outside the accepted range of 0 to 127.
            if (std::sscanf(text.c_str(), "%d", &v) != 1 || v < 0 || v > 127) return kResultFalse;
            *value = v / 127.0;
            return kResultOk;
        }
        if (!listedParam(id)) return kInvalidArgument;
        // The value's own text rules belong to parameter_facts; a text it cannot read changes
        // nothing the host relies on, as the result says false.
        return parameter_facts::textToValue(static_cast<int>(id), text.c_str(), value)
                   ? kResultOk
                   : kResultFalse;
    }

    // Pure functions of the id and value: any thread (a host calls them from its
    // audio thread too).
    static ParamValue toPlain(ParamID id, ParamValue v) {
        // Must come before the clamp, which passes a value that is not a number straight through;
        // stringByValue and setNormalized then cast the result to int.
        if (std::isnan(v)) v = 0.0;
        v = std::clamp(v, 0.0, 1.0);
        if (id == kProgramParam) {
            // Equal steps, as in translatePoint: 1.0 gives 32 and is held to 31.
            return std::min(static_cast<double>(kLastProgram), std::floor(v * (kLastProgram + 1)));
        }
        return v;
    }
    static ParamValue toNormalized(ParamID id, ParamValue plain) {
        if (std::isnan(plain)) plain = 0.0;
        // Divides by the last index, while toPlain multiplies by the count, and the two still
        // meet: 15 becomes 15 / 31 = 0.4839, times 32 is 15.48, and the floor is 15. Change one
        // only together with the other.
        if (id == kProgramParam) return std::clamp(plain, 0.0, double(kLastProgram)) / kLastProgram;
        return std::clamp(plain, 0.0, 1.0);
    }

    ParamValue normalized(ParamID id) {
        if (core_ == nullptr) return 0.0;
        if (id == kProgramParam) {
            // A change still waiting from the audio queue is applied first, so the host reads the
            // program it asked for and not the one before.
            takeProgramRequest();
            return toNormalized(id, core_->getProgram());
        }
        // Hidden controller parameters and unknown ids read as 0: no value is kept for them here.
        return listedParam(id) ? core_->hostValue(static_cast<int>(id)) : 0.0;
    }

    // Empty when there is no core or the core gives no name; callers then fall back on the number.
    // The buffer is one byte longer than a name and starts zeroed, so a name of full length still
    // ends.
    std::string programNameOf(int program) {
        char name[kProgramNameBytes + 1] = {};
        if (core_ == nullptr || !core_->getProgramNameIndexed(0, program, name)) return {};
        return name;
    }

    tresult setNormalized(ParamID id, ParamValue value) {
        if (core_ == nullptr) return kNotInitialized;
        // A controller's value means something only as it comes, in a block.
        if (controllerParam(id)) return kResultOk;
        // The host's value: the effect takes it, and no edit goes back to the host.
        if (id == kProgramParam) {
            // Goes through the same slot as the audio thread's changes, so this newer request
            // replaces one still waiting instead of being undone by it at the next timer tick.
            programRequest_.store(static_cast<int>(toPlain(id, value)), std::memory_order_release);
            takeProgramRequest();
            return kResultOk;
        }
        // The same conversion as for points in a block, so a value means the same by either way
        // in.
        const std::optional<float> stored = parameter_facts::storedValue(value);
        if (!listedParam(id) || !stored) return kInvalidArgument;
        core_->setParameterFromHost(static_cast<int>(id), *stored);
        return kResultOk;
    }

    tresult setComponentHandler(IComponentHandler* handler) {
        // The new handler is counted before the old one is released: when the host sets the same
        // handler again, the other order could drop its last reference in between. Null takes the
        // handler away.
        if (handler != nullptr) handler->vtbl->addRef(handler);
        if (handler_ != nullptr) handler_->vtbl->release(handler_);
        handler_ = handler;
        return kResultOk;
    }

    IPlugView* createView(FIDString name) {
        // Some hosts ask again without a name.
        if ((name != nullptr && std::strcmp(name, "editor") != 0) || core_ == nullptr ||
            core_->editor() == nullptr) {
            return nullptr;
        }
        // The view's first reference passes to the host, which ends the view by releasing it;
        // there is nothing to release here.
        auto* view = new (std::nothrow) View(this);
        return view != nullptr ? view->view() : nullptr;
    }

    // IUnitInfo --------------------------------------------------------------------

    tresult programName(ProgramListID list, int32 program, char16* name) {
        if (list != kProgramList || program < 0 || program > kLastProgram || name == nullptr ||
            core_ == nullptr) {
            return kInvalidArgument;
        }
        const std::string text = programNameOf(program);
        // This call gives a name for each index in range, so a list in the host has no blank
        // lines: a nameless program at index 2 reads "Program 3".
        copyText16(text.empty() ? ("Program " + std::to_string(program + 1)).c_str() : text.c_str(),
                   name, 128);
        return kResultOk;
    }

    // The tables' functions are plain static ones and need the private methods below the interface
    // headings.
    friend struct InstanceCalls;
    static const IComponentVtbl kComponentVtbl;
    static const IAudioProcessorVtbl kProcessorVtbl;
    static const IProcessContextRequirementsVtbl kRequirementsVtbl;
    static const IEditControllerVtbl kControllerVtbl;
    static const IUnitInfoVtbl kUnitsVtbl;
    static const IMidiMappingVtbl kMidiMappingVtbl;

    // One face per interface table; all lead to this object and share count_. Their addresses are
    // what the host holds, so the object must not move.
    Face<Instance> component_;
    Face<Instance> processor_;
    Face<Instance> requirements_;
    Face<Instance> controller_;
    Face<Instance> units_;
    Face<Instance> midiMapping_;
    // Starts at 1, which createInstance gives up once the caller has a reference of its own.
    std::atomic<uint32> count_{1};

    std::unique_ptr<CoreWithEditor> core_;
    // Set by initialize; restart stays silent on any other thread.
    std::thread::id uiThread_;
    // This pointer and the handler each hold one reference of the host's object.
    FUnknown* context_ = nullptr;
    IComponentHandler* handler_ = nullptr;
    // Set by the view's constructor and cleared by its destructor; used to pass the editor's size
    // requests on.
    View* view_ = nullptr;
    bool initialized_ = false;
    // Set by the first successful setupProcessing and not cleared afterwards.
    bool prepared_ = false;
    std::atomic<bool> active_{false};
    bool busActive_[3] = {};  // audio in, audio out, events in
    // The largest block process accepts.
    int32 maxFrames_ = 0;
    std::vector<float> silence_;
    std::vector<float> scratch_[4];  // outputs without buffers; double inputs as floats
    // Kept at full size; the number in use travels as a count from gatherPoints.
    std::vector<Point> points_;
    std::atomic<bool> releaseOnNextBlock_{false};  // an activation ends the notes that sound
    // The program waiting to be set, or -1. process and setNormalized store into it,
    // takeProgramRequest empties it, and setState discards what is in it.
    std::atomic<int> programRequest_{-1};
};

tresult Instance::queryInterface(const char* iid, void** obj) {
    if (obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    // The result pointer is already null at this point, so each refusal leaves the caller with
    // null rather than an old value.
    if (iid == nullptr) return kNoInterface;
    void* face = nullptr;
    if (sameUid(iid, kFUnknownIid) || sameUid(iid, kIPluginBaseIid) ||
        sameUid(iid, kIComponentIid)) {
        // The base interfaces are answered with the component's face too, whichever face was
        // asked. Hosts compare the FUnknown pointer to tell whether two interfaces belong to one
        // object, so it must be the same one each time.
        face = &component_;
    } else if (sameUid(iid, kIAudioProcessorIid)) {
        face = &processor_;
    } else if (sameUid(iid, kIProcessContextRequirementsIid)) {
        face = &requirements_;
    } else if (sameUid(iid, kIEditControllerIid)) {
        face = &controller_;
    } else if (sameUid(iid, kIUnitInfoIid)) {
        face = &units_;
    } else if (sameUid(iid, kIMidiMappingIid)) {
        face = &midiMapping_;
    } else {
        return kNoInterface;
    }
    // The reference belongs to the caller, who must release it.
    addRef();
    *obj = face;
    return kResultOk;
}

// The tables: each function finds its object through the face it was called on.
struct InstanceCalls {
    static Instance* self(void* face) { return ownerOf<Instance>(face); }
    static tresult VST3_CALL queryInterface(void* s, const char* iid, void** obj) {
        return self(s)->queryInterface(iid, obj);
    }
    static uint32 VST3_CALL addRef(void* s) { return self(s)->addRef(); }
    static uint32 VST3_CALL release(void* s) { return self(s)->release(); }
    static tresult VST3_CALL initialize(void* s, FUnknown* context) {
        return self(s)->initialize(context);
    }
    static tresult VST3_CALL terminate(void* s) { return self(s)->terminate(); }

    // IComponent
    static tresult VST3_CALL getControllerClassId(void*, char*) { return kNotImplemented; }
    // Accepted and ignored: nothing here depends on the mode.
    static tresult VST3_CALL setIoMode(void*, IoMode) { return kResultOk; }
    static int32 VST3_CALL getBusCount(void*, MediaType type, BusDirection dir) {
        return Instance::busCount(type, dir);
    }
    static tresult VST3_CALL getBusInfo(void*, MediaType type, BusDirection dir, int32 index,
                                        BusInfo* bus) {
        return Instance::busInfo(type, dir, index, bus);
    }
    static tresult VST3_CALL getRoutingInfo(void*, RoutingInfo*, RoutingInfo*) {
        return kNotImplemented;
    }
    static tresult VST3_CALL activateBus(void* s, MediaType type, BusDirection dir, int32 index,
                                         TBool state) {
        return self(s)->activateBus(type, dir, index, state);
    }
    static tresult VST3_CALL setActive(void* s, TBool state) { return self(s)->setActive(state); }
    static tresult VST3_CALL setState(void* s, IBStream* stream) {
        return self(s)->setState(stream);
    }
    static tresult VST3_CALL getState(void* s, IBStream* stream) {
        return self(s)->getState(stream);
    }

    // IAudioProcessor
    static tresult VST3_CALL setBusArrangements(void*, SpeakerArrangement* ins, int32 numIns,
                                                SpeakerArrangement* outs, int32 numOuts) {
        return Instance::setBusArrangements(ins, numIns, outs, numOuts);
    }
    static tresult VST3_CALL getBusArrangement(void*, BusDirection dir, int32 index,
                                               SpeakerArrangement* arr) {
        // The index is checked by the same rule as in getBusInfo; a valid audio bus is stereo
        // without exception, in line with setBusArrangements.
        if (arr == nullptr || !Instance::validBus(kAudio, dir, index)) return kInvalidArgument;
        *arr = kArrStereo;
        return kResultTrue;
    }
    static tresult VST3_CALL canProcessSampleSize(void*, int32 size) {
        // Both sizes are offered, though the core computes in float; process makes the copies for
        // doubles.
        return size == kSample32 || size == kSample64 ? kResultTrue : kResultFalse;
    }
    static uint32 VST3_CALL getLatencySamples(void*) { return 0; }
    static tresult VST3_CALL setupProcessing(void* s, ProcessSetup* setup) {
        return self(s)->setupProcessing(setup);
    }
    static tresult VST3_CALL setProcessing(void*, TBool) { return kResultOk; }
    static tresult VST3_CALL process(void* s, ProcessData* data) { return self(s)->process(data); }
    // The rings never end while input or the feedback voice feeds them.
    static uint32 VST3_CALL getTailSamples(void*) { return kInfiniteTail; }

    // IProcessContextRequirements: the effect reads no transport.
    static uint32 VST3_CALL getProcessContextRequirements(void*) { return 0; }

    // IEditController
    static tresult VST3_CALL setComponentState(void* s, IBStream* stream) {
        // The controller is the component: its values are the ones just loaded.
        return stream != nullptr && self(s)->core() != nullptr ? kResultOk : kInvalidArgument;
    }
    // The controller keeps nothing of its own.
    static tresult VST3_CALL setControllerState(void*, IBStream* stream) {
        // Nothing is read from the stream, and getControllerState writes nothing into it; the
        // whole state travels through the component's pair of calls.
        return stream != nullptr ? kResultOk : kInvalidArgument;
    }
    static tresult VST3_CALL getControllerState(void*, IBStream* stream) {
        return stream != nullptr ? kResultOk : kInvalidArgument;
    }
    static int32 VST3_CALL getParameterCount(void*) { return Instance::parameterCount(); }
    static tresult VST3_CALL getParameterInfo(void* s, int32 index, ParameterInfo* info) {
        return self(s)->parameterInfo(index, info);
    }
    static tresult VST3_CALL getParamStringByValue(void* s, ParamID id, ParamValue v, char16* out) {
        return self(s)->stringByValue(id, v, out);
    }
    static tresult VST3_CALL getParamValueByString(void* s, ParamID id, TChar* text,
                                                   ParamValue* v) {
        return self(s)->valueByString(id, text, v);
    }
    static ParamValue VST3_CALL normalizedParamToPlain(void*, ParamID id, ParamValue v) {
        return Instance::toPlain(id, v);
    }
    static ParamValue VST3_CALL plainParamToNormalized(void*, ParamID id, ParamValue plain) {
        return Instance::toNormalized(id, plain);
    }
    static ParamValue VST3_CALL getParamNormalized(void* s, ParamID id) {
        return self(s)->normalized(id);
    }
    static tresult VST3_CALL setParamNormalized(void* s, ParamID id, ParamValue v) {
        return self(s)->setNormalized(id, v);
    }
    static tresult VST3_CALL setComponentHandler(void* s, IComponentHandler* handler) {
        return self(s)->setComponentHandler(handler);
    }
    static IPlugView* VST3_CALL createView(void* s, FIDString name) {
        return self(s)->createView(name);
    }

    // IUnitInfo: the root unit, with the program list.
    static int32 VST3_CALL getUnitCount(void*) { return 1; }
    static tresult VST3_CALL getUnitInfo(void*, int32 index, UnitInfo* info) {
        if (index != 0 || info == nullptr) return kInvalidArgument;
        std::memset(info, 0, sizeof *info);
        info->id = kRootUnitId;
        info->parentUnitId = kNoParentUnitId;
        copyText16(kPluginName, info->name, 128);
        // Ties the list to the root unit; the program parameter is in that unit as well, which is
        // how a host connects the parameter with the names.
        info->programListId = kProgramList;
        return kResultOk;
    }
    static int32 VST3_CALL getProgramListCount(void*) { return 1; }
    static tresult VST3_CALL getProgramListInfo(void*, int32 index, ProgramListInfo* info) {
        if (index != 0 || info == nullptr) return kInvalidArgument;
        std::memset(info, 0, sizeof *info);
        info->id = kProgramList;
        copyText16("Programs", info->name, 128);
        info->programCount = kNumPrograms;
        return kResultOk;
    }
    static tresult VST3_CALL getProgramName(void* s, ProgramListID list, int32 program,
                                            char16* name) {
        return self(s)->programName(list, program, name);
    }
    static tresult VST3_CALL getProgramInfo(void*, ProgramListID, int32, CString, char16*) {
        return kResultFalse;
    }
    static tresult VST3_CALL hasProgramPitchNames(void*, ProgramListID, int32) {
        return kResultFalse;
    }
    static tresult VST3_CALL getProgramPitchName(void*, ProgramListID, int32, int16, char16*) {
        return kResultFalse;
    }
    static UnitID VST3_CALL getSelectedUnit(void*) { return kRootUnitId; }
    static tresult VST3_CALL selectUnit(void*, UnitID unit) {
        return unit == kRootUnitId ? kResultOk : kInvalidArgument;
    }
    static tresult VST3_CALL getUnitByBus(void*, MediaType, BusDirection, int32, int32,
                                          UnitID* unit) {
        // The one unit serves each bus and channel, so the arguments are not examined.
        if (unit == nullptr) return kInvalidArgument;
        *unit = kRootUnitId;
        return kResultOk;
    }
    static tresult VST3_CALL setUnitProgramData(void*, int32, int32, IBStream*) {
        return kNotImplemented;
    }

    // IMidiMapping: every controller of every channel to its hidden parameter, so
    // that MIDI Learn hears them all. A pure table: hosts ask from their audio thread.
    static tresult VST3_CALL getMidiControllerAssignment(void*, int32 bus, int16 channel,
                                                         CtrlNumber number, ParamID* id) {
        // The channel is checked but does not enter the id: controller 7 gives 2007 on channel 0
        // and on channel 15 alike. The ignored controller is refused here as it is left out of the
        // parameter list.
        if (id == nullptr || bus != 0 || channel < 0 || channel > 15 || number < 0 ||
            number >= kControllers || number == kIgnoredController) {
            return kResultFalse;
        }
        *id = kControllerParams + static_cast<ParamID>(number);
        return kResultTrue;
    }
};

// Each table begins with these three, in this order, because each interface derives from FUnknown.
// Any face can thus be asked for another interface or released.
#define VST3_UNKNOWN_CALLS \
    InstanceCalls::queryInterface, InstanceCalls::addRef, InstanceCalls::release

// The entries are matched by position, and the names play no part. Neighbours with the same
// signature, such as setState and getState, could be swapped without a complaint from the
// compiler.
const IComponentVtbl Instance::kComponentVtbl = {
    VST3_UNKNOWN_CALLS,         InstanceCalls::initialize,
    InstanceCalls::terminate,   InstanceCalls::getControllerClassId,
    InstanceCalls::setIoMode,   InstanceCalls::getBusCount,
    InstanceCalls::getBusInfo,  InstanceCalls::getRoutingInfo,
    InstanceCalls::activateBus, InstanceCalls::setActive,
    InstanceCalls::setState,    InstanceCalls::getState,
};

const IAudioProcessorVtbl Instance::kProcessorVtbl = {
    VST3_UNKNOWN_CALLS,
    InstanceCalls::setBusArrangements,
    InstanceCalls::getBusArrangement,
    InstanceCalls::canProcessSampleSize,
    InstanceCalls::getLatencySamples,
    InstanceCalls::setupProcessing,
    InstanceCalls::setProcessing,
    InstanceCalls::process,
    InstanceCalls::getTailSamples,
};

const IProcessContextRequirementsVtbl Instance::kRequirementsVtbl = {
    VST3_UNKNOWN_CALLS,
    InstanceCalls::getProcessContextRequirements,
};

// The controller's table has initialize and terminate of its own, and they reach the same object
// as the component's; that is why a second initialize is answered with kResultFalse instead of
// being run again.
const IEditControllerVtbl Instance::kControllerVtbl = {
    VST3_UNKNOWN_CALLS,
    InstanceCalls::initialize,
    InstanceCalls::terminate,
    InstanceCalls::setComponentState,
    InstanceCalls::setControllerState,
    InstanceCalls::getControllerState,
    InstanceCalls::getParameterCount,
    InstanceCalls::getParameterInfo,
    InstanceCalls::getParamStringByValue,
    InstanceCalls::getParamValueByString,
    InstanceCalls::normalizedParamToPlain,
    InstanceCalls::plainParamToNormalized,
    InstanceCalls::getParamNormalized,
    InstanceCalls::setParamNormalized,
    InstanceCalls::setComponentHandler,
    InstanceCalls::createView,
};

// getUnitCount and getProgramListCount have one signature between them, so here too the order is
// the only guide.
const IUnitInfoVtbl Instance::kUnitsVtbl = {
    VST3_UNKNOWN_CALLS,
    InstanceCalls::getUnitCount,
    InstanceCalls::getUnitInfo,
    InstanceCalls::getProgramListCount,
    InstanceCalls::getProgramListInfo,
    InstanceCalls::getProgramName,
    InstanceCalls::getProgramInfo,
    InstanceCalls::hasProgramPitchNames,
    InstanceCalls::getProgramPitchName,
    InstanceCalls::getSelectedUnit,
    InstanceCalls::selectUnit,
    InstanceCalls::getUnitByBus,
    InstanceCalls::setUnitProgramData,
};

const IMidiMappingVtbl Instance::kMidiMappingVtbl = {
    VST3_UNKNOWN_CALLS,
    InstanceCalls::getMidiControllerAssignment,
};

#undef VST3_UNKNOWN_CALLS

// The view -------------------------------------------------------------------------

#ifdef _WIN32
// Thread timers of the user-interface thread, by their id.
std::map<UINT_PTR, View*>& windowsTimers() {
    // Made on first use. There is no lock: the timers are started, fired and stopped on the one
    // user-interface thread.
    static std::map<UINT_PTR, View*> timers;
    return timers;
}
#endif

// Serves both of the view's tables: the first three functions work from either face, since ownerOf
// leads from each to the same View.
struct ViewCalls {
    static View* self(void* face) { return ownerOf<View>(face); }
    static tresult VST3_CALL queryInterface(void* s, const char* iid, void** obj) {
        return self(s)->queryInterface(iid, obj);
    }
    static uint32 VST3_CALL addRef(void* s) { return self(s)->addRef(); }
    static uint32 VST3_CALL release(void* s) { return self(s)->release(); }
    static tresult VST3_CALL isPlatformTypeSupported(void*, FIDString type) {
        // The same comparison as in attached, so a type accepted here is not refused there.
        return type != nullptr && std::strcmp(type, kWindowType) == 0 ? kResultTrue : kResultFalse;
    }
    static tresult VST3_CALL attached(void* s, void* parent, FIDString type) {
        return self(s)->attached(parent, type);
    }
    static tresult VST3_CALL removed(void* s) { return self(s)->removed(); }
    // Wheel and keys are reported as not used, which leaves them to the host.
    static tresult VST3_CALL onWheel(void*, float) { return kResultFalse; }
    static tresult VST3_CALL onKey(void*, char16, int16, int16) { return kResultFalse; }
    static tresult VST3_CALL getSize(void* s, ViewRect* rect) { return self(s)->getSize(rect); }
    // The editor has its sizes (the user picks one in its menu, and it asks the
    // host to fit): any other size the host offers becomes the one in use.
    static tresult VST3_CALL onSize(void*, ViewRect* rect) {
        return rect != nullptr ? kResultOk : kInvalidArgument;
    }
    static tresult VST3_CALL onFocus(void*, TBool) { return kResultOk; }
    static tresult VST3_CALL setFrame(void* s, IPlugFrame* frame) {
        // Stored without a reference. The host sets it before attaching when it wants the run loop
        // found, and sets null before the frame goes away.
        self(s)->frame_ = frame;
        return kResultOk;
    }
    static tresult VST3_CALL canResize(void*) { return kResultFalse; }
    static tresult VST3_CALL checkSizeConstraint(void* s, ViewRect* rect) {
        if (rect == nullptr) return kInvalidArgument;
        ViewRect size{};
        if (self(s)->getSize(&size) != kResultOk) return kResultFalse;
        // Keeps the corner and replaces the size: with an editor of 800 by 600, a rectangle of 10,
        // 20, 900, 700 becomes 10, 20, 810, 620.
        rect->right = rect->left + (size.right - size.left);
        rect->bottom = rect->top + (size.bottom - size.top);
        return kResultTrue;
    }
    static void VST3_CALL onTimer(void* s) {
        View* view = self(s);
        // Before the editor's idle, so the idle that follows already finds the new program. It
        // also runs when the editor is not open yet.
        view->instance_->takeProgramRequest();
        // The timer starts before the editor opens, so a tick may come with no open editor behind
        // it.
        if (view->attached_) view->instance_->core()->editor()->idle();
    }
};

// onKey stands twice because the interface has one entry for a key going down and one for it
// coming up; both get the same answer.
const IPlugViewVtbl kViewVtbl = {
    ViewCalls::queryInterface,
    ViewCalls::addRef,
    ViewCalls::release,
    ViewCalls::isPlatformTypeSupported,
    ViewCalls::attached,
    ViewCalls::removed,
    ViewCalls::onWheel,
    ViewCalls::onKey,
    ViewCalls::onKey,
    ViewCalls::getSize,
    ViewCalls::onSize,
    ViewCalls::onFocus,
    ViewCalls::setFrame,
    ViewCalls::canResize,
    ViewCalls::checkSizeConstraint,
};

// Goes with the timer_ face, which is what the run loop is given.
const ITimerHandlerVtbl kTimerVtbl = {
    ViewCalls::queryInterface,
    ViewCalls::addRef,
    ViewCalls::release,
    ViewCalls::onTimer,
};

View::View(Instance* instance)
    : view_{&kViewVtbl, this}, timer_{&kTimerVtbl, this}, instance_(instance) {
    // Keeps the instance, and with it the core, alive for as long as the host holds the view, even
    // when the host has released the plug-in itself.
    instance_->addRef();
    instance_->setView(this);
}

View::~View() {
    // For a host that releases the view without calling removed: the timer must stop and the
    // window must close while the object still exists.
    removed();
    instance_->setView(nullptr);
    // Last, because this may be the instance's final reference and delete it.
    instance_->release();
}

tresult View::queryInterface(const char* iid, void** obj) {
    if (obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    if (iid == nullptr) return kNoInterface;
    if (sameUid(iid, kFUnknownIid) || sameUid(iid, kIPlugViewIid)) {
        *obj = &view_;
    } else if (sameUid(iid, kITimerHandlerIid)) {
        *obj = &timer_;
    } else {
        return kNoInterface;
    }
    addRef();
    return kResultOk;
}

tresult View::getSize(ViewRect* rect) {
    if (rect == nullptr) return kInvalidArgument;
    int w = 0, h = 0;
    // When the editor cannot tell its size the rectangle is left as it was.
    if (!instance_->core()->editor()->size(&w, &h)) return kResultFalse;
    *rect = {0, 0, w, h};
    return kResultOk;
}

void View::startTimer() {
#ifdef _WIN32
    // The editor's idle comes from a timer of the host's user-interface thread.
    timerId_ = ::SetTimer(nullptr, 0, kIdlePeriodMs, [](HWND, UINT, UINT_PTR id, DWORD) {
        // Win32 gives the callback only the timer's id, so the view is found through the map. A
        // tick already queued when the timer was stopped finds no entry and does nothing.
        auto it = windowsTimers().find(id);
        if (it != windowsTimers().end()) {
            ViewCalls::onTimer(&it->second->timer_);
        }
    });
    // The key is known only once SetTimer has returned; zero means it failed, and then nothing is
    // entered.
    if (timerId_ != 0) windowsTimers()[timerId_] = this;
#else
    // The host's run loop, from the frame, calls the timer on its user-interface thread.
    if (frame_ == nullptr) return;
    void* loop = nullptr;
    // The run loop is asked of the frame, so setFrame must have come before attached. A success
    // hands over a reference that stopTimer gives back.
    if (frame_->vtbl->queryInterface(frame_, kIRunLoopIid.bytes, &loop) != kResultOk ||
        loop == nullptr) {
        return;
    }
    runLoop_ = static_cast<IRunLoop*>(loop);
    if (runLoop_->vtbl->registerTimer(runLoop_, reinterpret_cast<ITimerHandler*>(&timer_),
                                      kIdlePeriodMs) != kResultOk) {
        // Letting go here and setting null keeps the rule that a non-null runLoop_ has the timer
        // registered.
        runLoop_->vtbl->release(runLoop_);
        runLoop_ = nullptr;
    }
#endif
}

// Does nothing when no timer runs, so it can be called from removed, from a failed open and again
// from the destructor.
void View::stopTimer() {
#ifdef _WIN32
    if (timerId_ != 0) {
        ::KillTimer(nullptr, timerId_);
        // Removes the entry so that a late tick cannot reach a view that is gone.
        windowsTimers().erase(timerId_);
        timerId_ = 0;
    }
#else
    if (runLoop_ != nullptr) {
        // Before the release, which may be the last hold on the run loop.
        runLoop_->vtbl->unregisterTimer(runLoop_, reinterpret_cast<ITimerHandler*>(&timer_));
        runLoop_->vtbl->release(runLoop_);
        runLoop_ = nullptr;
    }
#endif
}

tresult View::attached(void* parent, FIDString type) {
    if (parent == nullptr || type == nullptr || std::strcmp(type, kWindowType) != 0) {
        return kInvalidArgument;
    }
    // One window at a time: a second attach is refused, and the timer already running is left
    // alone.
    if (attached_) return kResultFalse;
    startTimer();
#ifndef _WIN32
    // Without the host's run loop the editor would never idle.
    if (runLoop_ == nullptr) return kResultFalse;
#endif
    if (!instance_->core()->editor()->open(parent)) {
        // Undoes startTimer, so a refused attach leaves nothing calling into the view.
        stopTimer();
        return kResultFalse;
    }
    // Set only once the editor is open; from now on ticks reach its idle and removed closes it.
    attached_ = true;
    return kResultOk;
}

tresult View::removed() {
    // The timer goes first, so no tick arrives while the editor is closing. The call may be
    // repeated: without a timer or an open editor it changes nothing and still succeeds.
    stopTimer();
    if (attached_) instance_->core()->editor()->close();
    attached_ = false;
    return kResultOk;
}

bool View::resizedByEditor(int width, int height) {
    // Without a frame there is no one to ask, so the editor hears false.
    if (frame_ == nullptr || width <= 0 || height <= 0) return false;
    ViewRect rect{0, 0, width, height};
    // The host is given the view's own interface pointer along with the new size, and its answer
    // goes back to the editor through requestEditorSize.
    return frame_->vtbl->resizeView(frame_, view(), &rect) == kResultOk;
}

// The factory ------------------------------------------------------------------------

tresult VST3_CALL factoryQuery(void* self, const char* iid, void** obj) {
    if (obj == nullptr) return kInvalidArgument;
    // One pointer serves the four interfaces, since each later factory interface begins with the
    // entries of the one before. No reference is counted, as the factory is static.
    if (iid != nullptr &&
        (sameUid(iid, kFUnknownIid) || sameUid(iid, kIPluginFactoryIid) ||
         sameUid(iid, kIPluginFactory2Iid) || sameUid(iid, kIPluginFactory3Iid))) {
        *obj = self;
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

// One factory for the module's life: its counts are only for the host's pairs.
uint32 VST3_CALL factoryRef(void*) { return 1; }

// The fields common to the three class records, in one place so that they cannot differ. The id is
// 16 raw bytes with no terminator, hence memcpy and not copyText.
void fillClass(char* cid, int32* cardinality, char8* category) {
    std::memcpy(cid, kProcessorCid.bytes, 16);
    *cardinality = kManyInstances;
    copyText(kVstAudioEffectClass, category, 32);
}

tresult VST3_CALL getFactoryInfo(void*, PFactoryInfo* info) {
    if (info == nullptr) return kInvalidArgument;
    std::memset(info, 0, sizeof *info);
    copyText(kVendorName, info->vendor, sizeof info->vendor);
    // Tells the host that the class texts are to be had in 16-bit form, by getClassInfoUnicode.
    info->flags = kUnicode;
    return kResultOk;
}

int32 VST3_CALL countClasses(void*) { return 1; }

tresult VST3_CALL getClassInfo(void*, int32 index, PClassInfo* info) {
    if (index != 0 || info == nullptr) return kInvalidArgument;
    std::memset(info, 0, sizeof *info);
    fillClass(info->cid, &info->cardinality, info->category);
    copyText(kPluginName, info->name, sizeof info->name);
    return kResultOk;
}

tresult VST3_CALL createInstance(void*, FIDString cid, FIDString iid, void** obj) {
    if (obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    // Compares raw ids, and an unknown class leaves the result null.
    if (cid == nullptr || iid == nullptr || !sameUid(cid, kProcessorCid)) return kNoInterface;
    auto* instance = new (std::nothrow) Instance;
    if (instance == nullptr) return kOutOfMemory;
    // The count goes from 1 to 2 here and back to 1 below. When the interface is unknown it stays
    // at 1, the release deletes the instance, and the caller gets null and the error.
    const tresult r = instance->queryInterface(iid, obj);
    instance->release();  // the caller's reference is the one queryInterface gave
    return r;
}

tresult VST3_CALL getClassInfo2(void*, int32 index, PClassInfo2* info) {
    if (index != 0 || info == nullptr) return kInvalidArgument;
    std::memset(info, 0, sizeof *info);
    fillClass(info->cid, &info->cardinality, info->category);
    copyText(kPluginName, info->name, sizeof info->name);
    info->classFlags = 0;
    copyText(kSubCategories, info->subCategories, sizeof info->subCategories);
    copyText(kVendorName, info->vendor, sizeof info->vendor);
    copyText(KORVELIN_VERSION, info->version, sizeof info->version);
    copyText(kSdkVersion, info->sdkVersion, sizeof info->sdkVersion);
    return kResultOk;
}

tresult VST3_CALL getClassInfoUnicode(void*, int32 index, PClassInfoW* info) {
    if (index != 0 || info == nullptr) return kInvalidArgument;
    std::memset(info, 0, sizeof *info);
    fillClass(info->cid, &info->cardinality, info->category);
    // The capacity is in 16-bit units, as copyText16 wants it; a sizeof here would be twice too
    // large.
    copyText16(kPluginName, info->name, 64);
    info->classFlags = 0;
    copyText(kSubCategories, info->subCategories, sizeof info->subCategories);
    copyText16(kVendorName, info->vendor, 64);
    copyText16(KORVELIN_VERSION, info->version, 64);
    copyText16(kSdkVersion, info->sdkVersion, 64);
    return kResultOk;
}

// The module needs nothing of the host's context.
tresult VST3_CALL setHostContext(void*, FUnknown*) { return kResultOk; }

// Order matters as in the other tables; factoryRef fills both the addRef and the release entry.
const IPluginFactory3Vtbl kFactoryVtbl = {
    factoryQuery, factoryRef,     factoryRef,    getFactoryInfo,      countClasses,
    getClassInfo, createInstance, getClassInfo2, getClassInfoUnicode, setHostContext,
};

// Constant and of static life, so pointers to it stay good for as long as the module is loaded.
const IPluginFactory3 kFactory = {&kFactoryVtbl};

std::mutex entryMutex;
// Entries minus exits, guarded by entryMutex; an exit with no entry before it leaves it at 0.
int entryCount = 0;

bool enter() {
    const std::lock_guard<std::mutex> lock(entryMutex);
    ++entryCount;
    return true;
}

bool leave() {
    const std::lock_guard<std::mutex> lock(entryMutex);
    if (entryCount > 0) --entryCount;
    return true;
}

}  // namespace

}  // namespace korvelin::vst3fmt

#ifdef _WIN32
// C linkage keeps the plain names, by which the host looks the functions up in the module.
#define KORVELIN_VST3_EXPORT extern "C" __declspec(dllexport)

// The system calls this when it maps the library; the toolkit loads the bitmap
// resources from the handle recorded here.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
    // Recorded at the process attach alone; the calls for threads and for unloading change
    // nothing.
    if (reason == DLL_PROCESS_ATTACH) platform::setModuleHandle(instance);
    return TRUE;
}

KORVELIN_VST3_EXPORT bool InitDll() { return korvelin::vst3fmt::enter(); }
KORVELIN_VST3_EXPORT bool ExitDll() { return korvelin::vst3fmt::leave(); }
#else
// Default visibility keeps the symbol findable even in a build that hides the others.
#define KORVELIN_VST3_EXPORT extern "C" __attribute__((visibility("default")))

// The handle is not needed: on this side the module keeps no record of its own handle.
KORVELIN_VST3_EXPORT bool ModuleEntry(void* /*sharedLibraryHandle*/) {
    return korvelin::vst3fmt::enter();
}
KORVELIN_VST3_EXPORT bool ModuleExit() { return korvelin::vst3fmt::leave(); }
#endif

// The factory: the same object every time; its counts are constant.
KORVELIN_VST3_EXPORT vst3::IPluginFactory* VST3_CALL GetPluginFactory() {
    // The host receives the oldest factory interface and asks for the later ones through
    // factoryQuery. The const is cast off only because the interface's pointer type has none; the
    // factory's functions do not write to the object.
    return reinterpret_cast<vst3::IPluginFactory*>(
        const_cast<vst3::IPluginFactory3*>(&korvelin::vst3fmt::kFactory));
}
