// The binary records, numbers and identifier strings that a CLAP host and
// plug-in share, at format version 1.2.10. Written for this project from the
// published facts of the interface; the plug-in (effect/clap) and our host
// library (host/clap_host) both use these definitions. Sizes and offsets are
// checked below for the 64-bit targets.
#pragma once

#include <cstddef>
#include <cstdint>

namespace clap {

using Id = std::uint32_t;
// All 32 bits set, 4294967295, so it cannot be used as a real id. It also serves as the "none"
// answer in id fields such as AudioPortInfo::inPlacePair.
constexpr Id kInvalidId = UINT32_MAX;
// Both sizes count the terminating null, so a name holds at most 255 bytes of text. They fix the
// offsets of the fields that follow the arrays, so changing either breaks the layout shared with
// other binaries.
constexpr std::size_t kNameSize = 256;
constexpr std::size_t kPathSize = 1024;

// Sits at the start of each record that the two sides must check before trusting the rest. It
// takes 12 bytes, so a pointer after it starts at offset 16 on 64-bit targets.
struct Version {
    std::uint32_t major;
    std::uint32_t minor;
    std::uint32_t revision;
};
constexpr Version kVersion = {1, 2, 10};
// Looks at the major number alone: {0, 26, 0} gives false, {1, 0, 0} gives true and so does {2, 0,
// 0}. Differences in minor or revision do not reject a partner, because newer features are found
// by asking for extensions.
constexpr bool versionIsCompatible(const Version& v) { return v.major >= 1; }

// Declared ahead because PluginFactory takes both as pointers before either is defined, and the
// two records are handed to each other's callbacks.
struct Host;
struct Plugin;

extern "C" {

// The first record a host reads from a plug-in binary. init must succeed before getFactory is
// used, and deinit ends that use. getFactory returns an untyped pointer, which the caller casts to
// the factory type belonging to the id it passed; null means the binary has no such factory.
struct PluginEntry {
    Version clapVersion;
    bool (*init)(const char* pluginPath);
    void (*deinit)();
    const void* (*getFactory)(const char* factoryId);
};

// Describes a plug-in without creating it. The id is the stable key that createPlugin takes, while
// name and the other texts are for display. The strings belong to the plug-in, so the host reads
// them but does not free them.
struct PluginDescriptor {
    Version clapVersion;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manualUrl;
    const char* supportUrl;
    const char* version;
    const char* description;
    const char* const* features;  // null-terminated
};

// Valid indices run from 0 to getPluginCount - 1. The host picks a descriptor, then passes its id
// to createPlugin along with its own Host record; null means that no instance was made. A new
// instance still needs Plugin::init before other use.
struct PluginFactory {
    std::uint32_t (*getPluginCount)(const PluginFactory* factory);
    const PluginDescriptor* (*getPluginDescriptor)(const PluginFactory* factory,
                                                   std::uint32_t index);
    const Plugin* (*createPlugin)(const PluginFactory* factory, const Host* host,
                                  const char* pluginId);
};

// The host's half of the connection, which must outlive the plug-in instance created with it.
// hostData lets the callbacks find the host's own object, since they receive just this record. The
// request functions ask for something to happen later and do not do it inside the call.
struct Host {
    Version clapVersion;
    void* hostData;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    // The result is cast to the extension record named by the id, for example HostParams for
    // kExtParams. Null means the host does not offer it, so each extension needs a null check.
    const void* (*getExtension)(const Host* host, const char* extensionId);
    void (*requestRestart)(const Host* host);
    void (*requestProcess)(const Host* host);
    // Asks the host to call Plugin::onMainThread later, which is how work found on another thread
    // is moved to the main thread.
    void (*requestCallback)(const Host* host);
};

// Events -------------------------------------------------------------------

struct EventHeader {
    // Counts the whole event, header included: 40 for an EventNote on a 64-bit target. A reader
    // can step over or copy an event of unknown type by this number.
    std::uint32_t size;
    // Sample offset from the start of the current block. Events in a list are ordered by it, which
    // lets a processor split the block: with 64 frames and an event at 20, it renders 0 to 19,
    // applies the event, then renders 20 to 63.
    std::uint32_t time;
    // Must be checked before type, because type numbers have a meaning only inside their space.
    // The EventType values apply when this equals kCoreEventSpace.
    std::uint16_t spaceId;
    std::uint16_t type;
    std::uint32_t flags;
};

constexpr std::uint16_t kCoreEventSpace = 0;
// These values pick the record to cast an EventHeader to. The first four share EventNote, and the
// two gesture types share EventParamGesture; the 16-bit base matches EventHeader::type.
enum EventType : std::uint16_t {
    kEventNoteOn = 0,
    kEventNoteOff = 1,
    kEventNoteChoke = 2,
    kEventNoteEnd = 3,
    kEventNoteExpression = 4,
    kEventParamValue = 5,
    kEventParamMod = 6,
    kEventParamGestureBegin = 7,
    kEventParamGestureEnd = 8,
    kEventTransport = 9,
    kEventMidi = 10,
    kEventMidiSysex = 11,
    kEventMidi2 = 12,
};
// Header flag bits, which can be combined: 3 marks a live event that should not be recorded.
constexpr std::uint32_t kEventIsLive = 1;
constexpr std::uint32_t kEventDontRecord = 2;

// The four address fields also work as a filter, where -1 matches anything: key 60 with noteId -1
// and channel -1 reaches each sounding voice on key 60. Like the other events, it begins with its
// header, so a pointer to the header is also a pointer to the event.
struct EventNote {
    EventHeader header;
    std::int32_t noteId;
    std::int16_t portIndex;
    std::int16_t channel;
    std::int16_t key;
    double velocity;
};

// Changes one aspect of notes that are already sounding, picked by expressionId. The notes are
// matched by the same -1 wildcard rule as in EventNote.
struct EventNoteExpression {
    EventHeader header;
    std::int32_t expressionId;
    std::int32_t noteId;
    std::int16_t portIndex;
    std::int16_t channel;
    std::int16_t key;
    double value;
};

// Sets a parameter. With noteId, portIndex, channel and key all at -1 it applies to the whole
// plug-in; other values narrow it to matching voices. The value is in the plain range of
// ParamInfo, not scaled to 0..1.
struct EventParamValue {
    EventHeader header;
    Id paramId;
    // The pointer the plug-in gave in ParamInfo::cookie, handed back to skip a lookup by paramId.
    // It may be null, so the lookup by id must still work.
    void* cookie;
    std::int32_t noteId;
    std::int16_t portIndex;
    std::int16_t channel;
    std::int16_t key;
    double value;
};

// Same layout as EventParamValue, but amount is an offset on top of the set value and does not
// replace it: a value of 0.5 with amount 0.2 sounds as 0.7, while the value to save and show stays
// 0.5.
struct EventParamMod {
    EventHeader header;
    Id paramId;
    void* cookie;
    std::int32_t noteId;
    std::int16_t portIndex;
    std::int16_t channel;
    std::int16_t key;
    double amount;
};

// Brackets a user's drag of one control. A begin must be matched by an end for the same paramId,
// so the host knows when to record automation and when to let go.
struct EventParamGesture {
    EventHeader header;
    Id paramId;
};

struct EventMidi {
    EventHeader header;
    std::uint16_t portIndex;
    std::uint8_t data[3];
};

// The message bytes sit outside the record, so header.size stays 40 on 64-bit targets however long
// the message is. Copying the event by header.size copies just the pointer; keeping the event
// longer needs a copy of the buffer too.
struct EventMidiSysex {
    EventHeader header;
    std::uint16_t portIndex;
    const std::uint8_t* buffer;
    std::uint32_t size;
};

struct EventMidi2 {
    EventHeader header;
    std::uint16_t portIndex;
    std::uint32_t data[4];
};

using BeatTime = std::int64_t;  // value × 2^31
using SecTime = std::int64_t;
// Fixed-point scale, 2147483648 units per beat or per second. 1.5 beats is stored as 3221225472;
// dividing by this factor as a double gives 1.5 back. Integers keep positions exact over long
// songs, where adding up doubles would drift.
constexpr std::int64_t kBeatTimeFactor = std::int64_t{1} << 31;

// The Has bits tell which EventTransport fields hold valid data, and the Is bits tell the playback
// state. 1 + 2 + 16 = 19 means tempo and beat position are valid and the transport is running.
enum TransportFlags : std::uint32_t {
    kTransportHasTempo = 1,
    kTransportHasBeatsTimeline = 2,
    kTransportHasSecondsTimeline = 4,
    kTransportHasTimeSignature = 8,
    kTransportIsPlaying = 16,
    kTransportIsRecording = 32,
    kTransportIsLoopActive = 64,
    kTransportIsWithinPreRoll = 128,
};

// Fields not covered by a Has bit in flags should be ignored. It comes in two ways: through
// Process::transport for the start of the block, or as an event inside the block when something
// changes.
struct EventTransport {
    EventHeader header;
    std::uint32_t flags;
    BeatTime songPosBeats;
    SecTime songPosSeconds;
    double tempo;
    // Change of tempo per sample, valid until the next transport information. At 120 with an
    // increment of 0.001, the tempo 100 samples later is 120.1.
    double tempoInc;
    BeatTime loopStartBeats;
    BeatTime loopEndBeats;
    SecTime loopStartSeconds;
    SecTime loopEndSeconds;
    BeatTime barStart;
    std::int32_t barNumber;
    std::uint16_t tsigNum;
    std::uint16_t tsigDenom;
};

// A read-only list reached through functions, so the owner may store events as it likes. Valid
// indices run from 0 to size - 1, and ctx is for the list's owner alone.
struct InputEvents {
    void* ctx;
    std::uint32_t (*size)(const InputEvents* list);
    const EventHeader* (*get)(const InputEvents* list, std::uint32_t index);
};

// tryPush returns false when the event was not accepted, for example for lack of room. Events must
// be pushed in rising time order, as the receiver reads them in that order.
struct OutputEvents {
    void* ctx;
    bool (*tryPush)(const OutputEvents* list, const EventHeader* event);
};

// Processing ---------------------------------------------------------------

using ProcessStatus = std::int32_t;
// Tells the host whether to keep calling process. Sleep lets it stop until new events or input
// arrive, Tail defers to the PluginTail length, and ContinueIfNotQuiet depends on the output
// falling silent. After Error the output is to be discarded.
enum : ProcessStatus {
    kProcessError = 0,
    kProcessContinue = 1,
    kProcessContinueIfNotQuiet = 2,
    kProcessTail = 3,
    kProcessSleep = 4,
};

// One port's channels, as an array of channel pointers. Samples are in data32 or data64, depending
// on the precision in use, so the pointer must be checked before it is read.
struct AudioBuffer {
    float** data32;
    double** data64;
    std::uint32_t channelCount;
    std::uint32_t latency;
    // Bit n set says that channel n holds one value for the whole block: 2 means that channel 1 is
    // constant. It is a hint, and the samples must still be filled in. A plug-in that writes
    // varying output has to clear the matching bits.
    std::uint64_t constantMask;
};

// Everything for one block, valid during the process call alone. Each channel has framesCount
// samples, and the two counts give the lengths of the audio port arrays. transport is null when
// the host has no timeline.
struct Process {
    // A running sample count, or -1 if the host has none. It must not be taken as the song
    // position, which is in the transport.
    std::int64_t steadyTime;
    std::uint32_t framesCount;
    const EventTransport* transport;
    const AudioBuffer* audioInputs;
    AudioBuffer* audioOutputs;
    std::uint32_t audioInputsCount;
    std::uint32_t audioOutputsCount;
    const InputEvents* inEvents;
    const OutputEvents* outEvents;
};

// The instance, as a table of functions that find their state through pluginData. The order is
// init, activate, startProcessing, process as often as needed, stopProcessing, deactivate,
// destroy. startProcessing, stopProcessing, reset and process belong to the audio thread, while
// init, activate, deactivate, destroy and onMainThread belong to the main thread.
struct Plugin {
    const PluginDescriptor* desc;
    void* pluginData;
    bool (*init)(const Plugin* plugin);
    void (*destroy)(const Plugin* plugin);
    // Memory is to be allocated here, as process must not wait for it. Each later block has
    // between minFrames and maxFrames frames, so buffers sized for maxFrames are enough until
    // deactivate.
    bool (*activate)(const Plugin* plugin, double sampleRate, std::uint32_t minFrames,
                     std::uint32_t maxFrames);
    void (*deactivate)(const Plugin* plugin);
    bool (*startProcessing)(const Plugin* plugin);
    void (*stopProcessing)(const Plugin* plugin);
    void (*reset)(const Plugin* plugin);
    ProcessStatus (*process)(const Plugin* plugin, const Process* process);
    const void* (*getExtension)(const Plugin* plugin, const char* id);
    void (*onMainThread)(const Plugin* plugin);
};

// Extensions ---------------------------------------------------------------

enum AudioPortFlags : std::uint32_t {
    kAudioPortIsMain = 1,
    kAudioPortSupports64Bits = 2,
    kAudioPortPrefers64Bits = 4,
    kAudioPortRequiresCommonSampleSize = 8,
};

// Filled in by PluginAudioPorts::get into memory owned by the caller. id stays the same for a port
// even if its index moves.
struct AudioPortInfo {
    Id id;
    char name[kNameSize];
    std::uint32_t flags;
    std::uint32_t channelCount;
    const char* portType;
    // Id of the port on the other side that may share its buffer with this one, or kInvalidId if
    // none. When paired, input and output pointers can be equal, so a sample has to be read before
    // it is overwritten.
    Id inPlacePair;
};

struct PluginAudioPorts {
    std::uint32_t (*count)(const Plugin* plugin, bool isInput);
    bool (*get)(const Plugin* plugin, std::uint32_t index, bool isInput, AudioPortInfo* info);
};

// Bits, so supportedDialects can combine them, as 1 + 2 = 3 for CLAP and MIDI notes.
// preferredDialect names one of those.
enum NoteDialect : std::uint32_t {
    kNoteDialectClap = 1,
    kNoteDialectMidi = 2,
    kNoteDialectMidiMpe = 4,
    kNoteDialectMidi2 = 8,
};

struct NotePortInfo {
    Id id;
    std::uint32_t supportedDialects;
    std::uint32_t preferredDialect;
    char name[kNameSize];
};

struct PluginNotePorts {
    std::uint32_t (*count)(const Plugin* plugin, bool isInput);
    bool (*get)(const Plugin* plugin, std::uint32_t index, bool isInput, NotePortInfo* info);
};

// The per-note, per-key, per-channel and per-port bits refine the plain automatable or modulatable
// bit, and match the address fields of the parameter events. An enum parameter is also a stepped
// one, so both bits are set.
enum ParamFlags : std::uint32_t {
    kParamIsStepped = 1u << 0,
    kParamIsPeriodic = 1u << 1,
    kParamIsHidden = 1u << 2,
    kParamIsReadonly = 1u << 3,
    kParamIsBypass = 1u << 4,
    kParamIsAutomatable = 1u << 5,
    kParamIsAutomatablePerNoteId = 1u << 6,
    kParamIsAutomatablePerKey = 1u << 7,
    kParamIsAutomatablePerChannel = 1u << 8,
    kParamIsAutomatablePerPort = 1u << 9,
    kParamIsModulatable = 1u << 10,
    kParamIsModulatablePerNoteId = 1u << 11,
    kParamIsModulatablePerKey = 1u << 12,
    kParamIsModulatablePerChannel = 1u << 13,
    kParamIsModulatablePerPort = 1u << 14,
    kParamRequiresProcess = 1u << 15,
    kParamIsEnum = 1u << 16,
};

// The host refers to a parameter by id, not by index, so id must stay stable between versions or
// saved automation loses its target. module is a path with '/' between groups. For a stepped
// parameter the doubles hold whole numbers.
struct ParamInfo {
    Id id;
    std::uint32_t flags;
    void* cookie;
    char name[kNameSize];
    char module[kPathSize];
    double minValue;
    double maxValue;
    double defaultValue;
};

// getInfo takes an index from 0 to count - 1, while the other functions take the id found there.
// capacity includes the terminating null, so valueToText has to shorten longer text.
struct PluginParams {
    std::uint32_t (*count)(const Plugin* plugin);
    bool (*getInfo)(const Plugin* plugin, std::uint32_t paramIndex, ParamInfo* info);
    bool (*getValue)(const Plugin* plugin, Id paramId, double* value);
    bool (*valueToText)(const Plugin* plugin, Id paramId, double value, char* buffer,
                        std::uint32_t capacity);
    bool (*textToValue)(const Plugin* plugin, Id paramId, const char* text, double* value);
    // Carries parameter events in both directions while process is not being called, and must not
    // run at the same time as process. It does what process would do with those events, without
    // audio.
    void (*flush)(const Plugin* plugin, const InputEvents* in, const OutputEvents* out);
};

// Says how much the host must read again, from values alone up to the whole list. All covers added
// or removed parameters and needs the plug-in to be deactivated first.
enum ParamRescanFlags : std::uint32_t {
    kParamRescanValues = 1,
    kParamRescanText = 2,
    kParamRescanInfo = 4,
    kParamRescanAll = 8,
};

struct HostParams {
    void (*rescan)(const Host* host, std::uint32_t flags);
    void (*clear)(const Host* host, Id paramId, std::uint32_t flags);
    void (*requestFlush)(const Host* host);
};

// read may return fewer bytes than asked, so the caller loops: a request for 100 may give 60, then
// 40. 0 means the end and a negative result means an error.
struct InputStream {
    void* ctx;
    std::int64_t (*read)(const InputStream* stream, void* buffer, std::uint64_t size);
};

// write may accept part of the data, so the caller goes on from the returned count until all is
// written. A negative result means an error.
struct OutputStream {
    void* ctx;
    std::int64_t (*write)(const OutputStream* stream, const void* buffer, std::uint64_t size);
};

struct PluginState {
    bool (*save)(const Plugin* plugin, const OutputStream* stream);
    bool (*load)(const Plugin* plugin, const InputStream* stream);
};

struct HostState {
    void (*markDirty)(const Host* host);
};

struct PluginLatency {
    std::uint32_t (*get)(const Plugin* plugin);
};

struct PluginTail {
    std::uint32_t (*get)(const Plugin* plugin);
};

struct HostTail {
    void (*changed)(const Host* host);
};

// api names the window system and thereby the union member that may be read: kWindowApiX11 goes
// with x11, kWindowApiWin32 with win32.
struct Window {
    const char* api;
    union {
        void* cocoa;
        void* uikit;
        unsigned long x11;
        void* win32;
        void* ptr;
    };
};

// The ratio fields matter only if preserveAspectRatio is set; 16 and 9 then keep a 1600 wide
// window at 900 high.
struct GuiResizeHints {
    bool canResizeHorizontally;
    bool canResizeVertically;
    bool preserveAspectRatio;
    std::uint32_t aspectRatioWidth;
    std::uint32_t aspectRatioHeight;
};

// create comes first and destroy last. An embedded window then gets its scale, its size and
// setParent before show; a floating one uses setTransient and suggestTitle in place of a parent.
struct PluginGui {
    bool (*isApiSupported)(const Plugin* plugin, const char* api, bool isFloating);
    bool (*getPreferredApi)(const Plugin* plugin, const char** api, bool* isFloating);
    bool (*create)(const Plugin* plugin, const char* api, bool isFloating);
    void (*destroy)(const Plugin* plugin);
    bool (*setScale)(const Plugin* plugin, double scale);
    bool (*getSize)(const Plugin* plugin, std::uint32_t* width, std::uint32_t* height);
    bool (*canResize)(const Plugin* plugin);
    bool (*getResizeHints)(const Plugin* plugin, GuiResizeHints* hints);
    // Changes the proposed size in place to one the plug-in can use, without resizing. The host
    // then passes the result to setSize.
    bool (*adjustSize)(const Plugin* plugin, std::uint32_t* width, std::uint32_t* height);
    bool (*setSize)(const Plugin* plugin, std::uint32_t width, std::uint32_t height);
    bool (*setParent)(const Plugin* plugin, const Window* window);
    bool (*setTransient)(const Plugin* plugin, const Window* window);
    void (*suggestTitle)(const Plugin* plugin, const char* title);
    bool (*show)(const Plugin* plugin);
    bool (*hide)(const Plugin* plugin);
};

struct HostGui {
    void (*resizeHintsChanged)(const Host* host);
    bool (*requestResize)(const Host* host, std::uint32_t width, std::uint32_t height);
    bool (*requestShow)(const Host* host);
    bool (*requestHide)(const Host* host);
    // Reports that a floating window was closed or the connection to the window was lost. If
    // wasDestroyed is true, the host answers with PluginGui::destroy.
    void (*closed)(const Host* host, bool wasDestroyed);
};

struct PluginTimerSupport {
    void (*onTimer)(const Plugin* plugin, Id timerId);
};

// registerTimer writes the new id to timerId; onTimer receives that id, which tells several timers
// apart, and unregisterTimer takes it back.
struct HostTimerSupport {
    bool (*registerTimer)(const Host* host, std::uint32_t periodMs, Id* timerId);
    bool (*unregisterTimer)(const Host* host, Id timerId);
};

enum PosixFdFlags : std::uint32_t { kFdRead = 1, kFdWrite = 2, kFdError = 4 };

// Lets the host's event loop wait on the plug-in's descriptors. flags in onFd tells what is ready
// and may combine bits: 3 is both readable and writable.
struct PluginPosixFdSupport {
    void (*onFd)(const Plugin* plugin, int fd, std::uint32_t flags);
};

struct HostPosixFdSupport {
    bool (*registerFd)(const Host* host, int fd, std::uint32_t flags);
    bool (*modifyFd)(const Host* host, int fd, std::uint32_t flags);
    bool (*unregisterFd)(const Host* host, int fd);
};

struct HostThreadCheck {
    bool (*isMainThread)(const Host* host);
    bool (*isAudioThread)(const Host* host);
};

struct HostLog {
    void (*log)(const Host* host, std::int32_t severity, const char* message);
};

enum RenderMode : std::int32_t { kRenderRealtime = 0, kRenderOffline = 1 };

struct PluginRender {
    bool (*hasHardRealtimeRequirement)(const Plugin* plugin);
    bool (*set)(const Plugin* plugin, std::int32_t mode);
};

// Preset discovery: a second factory of the same binary, which describes the
// presets without an instance; the preset-load extension loads one into an instance.
using Timestamp = std::uint64_t;  // seconds since 1970, 0 unknown
constexpr Timestamp kTimestampUnknown = 0;

enum PresetLocationKind : std::uint32_t { kPresetLocationFile = 0, kPresetLocationPlugin = 1 };
enum PresetFlags : std::uint32_t {
    kPresetIsFactoryContent = 1,
    kPresetIsUserContent = 2,
    kPresetIsDemoContent = 4,
    kPresetIsFavorite = 8,
};

// Pairs an id with its plug-in format, since the same text could occur in two formats.
struct UniversalPluginId {
    const char* abi;  // "clap", "vst2", ...
    const char* id;
};

struct PresetDiscoveryProviderDescriptor {
    Version clapVersion;
    const char* id;
    const char* name;
    const char* vendor;
};

struct PresetDiscoveryFiletype {
    const char* name;
    const char* description;
    const char* fileExtension;  // without the dot
};

// Where to look for presets. flags apply to the presets found there unless the provider sets
// others with setFlags.
struct PresetDiscoveryLocation {
    std::uint32_t flags;
    const char* name;
    std::uint32_t kind;
    const char* location;  // null for presets inside the plug-in
};

struct PresetDiscoverySoundpack {
    std::uint32_t flags;
    const char* id;
    const char* name;
    const char* description;
    const char* homepageUrl;
    const char* vendor;
    const char* imagePath;
    Timestamp releaseTimestamp;
};

// The host's side of discovery. A provider calls the declare functions from its init, to tell the
// host which file types and places to scan.
struct PresetDiscoveryIndexer {
    Version clapVersion;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    void* indexerData;
    bool (*declareFiletype)(const PresetDiscoveryIndexer* indexer,
                            const PresetDiscoveryFiletype* filetype);
    bool (*declareLocation)(const PresetDiscoveryIndexer* indexer,
                            const PresetDiscoveryLocation* location);
    bool (*declareSoundpack)(const PresetDiscoveryIndexer* indexer,
                             const PresetDiscoverySoundpack* soundpack);
    const void* (*getExtension)(const PresetDiscoveryIndexer* indexer, const char* extensionId);
};

// Collects what getMetadata finds. beginPreset opens a preset, and the calls after it describe
// that one until the next beginPreset. If it returns false, the provider must stop reporting.
struct PresetDiscoveryMetadataReceiver {
    void* receiverData;
    void (*onError)(const PresetDiscoveryMetadataReceiver* receiver, std::int32_t osError,
                    const char* errorMessage);
    bool (*beginPreset)(const PresetDiscoveryMetadataReceiver* receiver, const char* name,
                        const char* loadKey);
    // loadKey given to beginPreset tells apart several presets in one container and is null for a
    // file with just one. The host keeps it with the location and hands both back through
    // PluginPresetLoad::fromLocation.
    void (*addPluginId)(const PresetDiscoveryMetadataReceiver* receiver,
                        const UniversalPluginId* pluginId);
    void (*setSoundpackId)(const PresetDiscoveryMetadataReceiver* receiver,
                           const char* soundpackId);
    void (*setFlags)(const PresetDiscoveryMetadataReceiver* receiver, std::uint32_t flags);
    void (*addCreator)(const PresetDiscoveryMetadataReceiver* receiver, const char* creator);
    void (*setDescription)(const PresetDiscoveryMetadataReceiver* receiver,
                           const char* description);
    void (*setTimestamps)(const PresetDiscoveryMetadataReceiver* receiver, Timestamp creationTime,
                          Timestamp modificationTime);
    void (*addFeature)(const PresetDiscoveryMetadataReceiver* receiver, const char* feature);
    void (*addExtraInfo)(const PresetDiscoveryMetadataReceiver* receiver, const char* key,
                         const char* value);
};

// Made by PresetDiscoveryFactory::create, then init, then getMetadata once for each location to
// read, and last destroy. It holds its own state in providerData and needs no Plugin instance.
struct PresetDiscoveryProvider {
    const PresetDiscoveryProviderDescriptor* desc;
    void* providerData;
    bool (*init)(const PresetDiscoveryProvider* provider);
    void (*destroy)(const PresetDiscoveryProvider* provider);
    bool (*getMetadata)(const PresetDiscoveryProvider* provider, std::uint32_t locationKind,
                        const char* location, const PresetDiscoveryMetadataReceiver* receiver);
    const void* (*getExtension)(const PresetDiscoveryProvider* provider, const char* extensionId);
};

struct PresetDiscoveryFactory {
    std::uint32_t (*count)(const PresetDiscoveryFactory* factory);
    const PresetDiscoveryProviderDescriptor* (*getDescriptor)(const PresetDiscoveryFactory* factory,
                                                              std::uint32_t index);
    const PresetDiscoveryProvider* (*create)(const PresetDiscoveryFactory* factory,
                                             const PresetDiscoveryIndexer* indexer,
                                             const char* providerId);
};

struct PluginPresetLoad {
    bool (*fromLocation)(const Plugin* plugin, std::uint32_t locationKind, const char* location,
                         const char* loadKey);  // main thread
};

// Reports the outcome of a load by repeating kind, location and loadKey, so the host can match it
// to a preset. loaded also lets the host follow presets chosen inside the plug-in.
struct HostPresetLoad {
    void (*onError)(const Host* host, std::uint32_t locationKind, const char* location,
                    const char* loadKey, std::int32_t osError, const char* message);
    void (*loaded)(const Host* host, std::uint32_t locationKind, const char* location,
                   const char* loadKey);
};

}  // extern "C"

// Identifier strings.
inline constexpr const char* kPluginFactoryId = "clap.plugin-factory";
// Compare identifiers by their text, as with strcmp. The host and the plug-in each have their own
// copy, so equal strings have different addresses.
inline constexpr const char* kExtAudioPorts = "clap.audio-ports";
inline constexpr const char* kExtNotePorts = "clap.note-ports";
inline constexpr const char* kExtParams = "clap.params";
inline constexpr const char* kExtState = "clap.state";
inline constexpr const char* kExtLatency = "clap.latency";
inline constexpr const char* kExtTail = "clap.tail";
inline constexpr const char* kExtGui = "clap.gui";
inline constexpr const char* kExtTimerSupport = "clap.timer-support";
inline constexpr const char* kExtPosixFdSupport = "clap.posix-fd-support";
inline constexpr const char* kExtThreadCheck = "clap.thread-check";
inline constexpr const char* kExtLog = "clap.log";
inline constexpr const char* kExtRender = "clap.render";
inline constexpr const char* kPresetDiscoveryFactoryId = "clap.preset-discovery-factory/2";
// The draft spelling of the same factory, which uses the same records. Answering to both ids lets
// hosts and plug-ins from before and after the rename find each other; the preset-load pair below
// works alike.
inline constexpr const char* kPresetDiscoveryFactoryIdCompat =
    "clap.preset-discovery-factory/draft-2";
inline constexpr const char* kExtPresetLoad = "clap.preset-load/2";
inline constexpr const char* kExtPresetLoadCompat = "clap.preset-load.draft/2";
inline constexpr const char* kWindowApiX11 = "x11";
inline constexpr const char* kWindowApiWin32 = "win32";

// 2147483647. A tail of this many samples or more counts as endless, so it must not be added to a
// position as if it were a length.
inline constexpr std::uint32_t kTailInfinite = INT32_MAX;

// The layout the format fixes, on 64-bit targets.
#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
static_assert(sizeof(Version) == 12 && alignof(Version) == 4);
// init lands at 16, not 12, because the 8-byte pointer needs alignment after the 12-byte Version.
// These checks stop the build if a type or order change moves a field. Swapping two function
// pointers of equal size can pass them, so member order has to be kept by hand.
static_assert(sizeof(PluginEntry) == 40 && offsetof(PluginEntry, init) == 16 &&
              offsetof(PluginEntry, deinit) == 24 && offsetof(PluginEntry, getFactory) == 32);
static_assert(sizeof(PluginFactory) == 24);
static_assert(sizeof(PluginDescriptor) == 88 && offsetof(PluginDescriptor, id) == 16 &&
              offsetof(PluginDescriptor, version) == 64 &&
              offsetof(PluginDescriptor, features) == 80);
static_assert(sizeof(Host) == 88 && offsetof(Host, hostData) == 16 &&
              offsetof(Host, getExtension) == 56 && offsetof(Host, requestCallback) == 80);
static_assert(sizeof(Plugin) == 96 && offsetof(Plugin, init) == 16 &&
              offsetof(Plugin, activate) == 32 && offsetof(Plugin, process) == 72 &&
              offsetof(Plugin, onMainThread) == 88);
static_assert(sizeof(Process) == 64 && offsetof(Process, framesCount) == 8 &&
              offsetof(Process, transport) == 16 && offsetof(Process, audioInputsCount) == 40 &&
              offsetof(Process, inEvents) == 48 && offsetof(Process, outEvents) == 56);
static_assert(sizeof(AudioBuffer) == 32 && offsetof(AudioBuffer, channelCount) == 16 &&
              offsetof(AudioBuffer, constantMask) == 24);
static_assert(sizeof(InputEvents) == 24 && sizeof(OutputEvents) == 16);
static_assert(sizeof(EventHeader) == 16 && offsetof(EventHeader, spaceId) == 8 &&
              offsetof(EventHeader, type) == 10 && offsetof(EventHeader, flags) == 12);
static_assert(sizeof(EventTransport) == 104 && offsetof(EventTransport, flags) == 16 &&
              offsetof(EventTransport, tempo) == 40 && offsetof(EventTransport, barStart) == 88 &&
              offsetof(EventTransport, barNumber) == 96 &&
              offsetof(EventTransport, tsigNum) == 100 &&
              offsetof(EventTransport, tsigDenom) == 102);
// key ends at 26, and 6 bytes of padding bring the double velocity to 32.
static_assert(sizeof(EventNote) == 40 && offsetof(EventNote, noteId) == 16 &&
              offsetof(EventNote, portIndex) == 20 && offsetof(EventNote, channel) == 22 &&
              offsetof(EventNote, key) == 24 && offsetof(EventNote, velocity) == 32);
static_assert(sizeof(EventNoteExpression) == 40 && offsetof(EventNoteExpression, key) == 28 &&
              offsetof(EventNoteExpression, value) == 32);
static_assert(sizeof(EventParamValue) == 56 && offsetof(EventParamValue, paramId) == 16 &&
              offsetof(EventParamValue, cookie) == 24 && offsetof(EventParamValue, noteId) == 32 &&
              offsetof(EventParamValue, portIndex) == 36 && offsetof(EventParamValue, key) == 40 &&
              offsetof(EventParamValue, value) == 48);
static_assert(sizeof(EventParamMod) == 56 && offsetof(EventParamMod, amount) == 48);
static_assert(sizeof(EventParamGesture) == 20);
static_assert(sizeof(EventMidi) == 24 && alignof(EventMidi) == 4 &&
              offsetof(EventMidi, portIndex) == 16 && offsetof(EventMidi, data) == 18);
static_assert(sizeof(EventMidiSysex) == 40 && offsetof(EventMidiSysex, buffer) == 24 &&
              offsetof(EventMidiSysex, size) == 32);
static_assert(sizeof(EventMidi2) == 36 && offsetof(EventMidi2, data) == 20);
// 4 bytes of id plus the 256-byte name put flags at 260; channelCount ends at 268, and padding
// moves the portType pointer to 272.
static_assert(sizeof(AudioPortInfo) == 288 && offsetof(AudioPortInfo, name) == 4 &&
              offsetof(AudioPortInfo, flags) == 260 &&
              offsetof(AudioPortInfo, channelCount) == 264 &&
              offsetof(AudioPortInfo, portType) == 272 &&
              offsetof(AudioPortInfo, inPlacePair) == 280);
static_assert(sizeof(PluginAudioPorts) == 16 && sizeof(PluginNotePorts) == 16);
static_assert(sizeof(NotePortInfo) == 268 && alignof(NotePortInfo) == 4 &&
              offsetof(NotePortInfo, preferredDialect) == 8 && offsetof(NotePortInfo, name) == 12);
// name starts at 16 and module at 16 + 256 = 272; 272 + 1024 = 1296 is where the three doubles
// begin, ending at 1320.
static_assert(sizeof(ParamInfo) == 1320 && offsetof(ParamInfo, cookie) == 8 &&
              offsetof(ParamInfo, name) == 16 && offsetof(ParamInfo, module) == 272 &&
              offsetof(ParamInfo, minValue) == 1296 && offsetof(ParamInfo, maxValue) == 1304 &&
              offsetof(ParamInfo, defaultValue) == 1312);
static_assert(sizeof(PluginParams) == 48 && offsetof(PluginParams, flush) == 40);
static_assert(sizeof(HostParams) == 24);
static_assert(sizeof(InputStream) == 16 && sizeof(OutputStream) == 16);
static_assert(sizeof(PluginState) == 16 && sizeof(HostState) == 8);
static_assert(sizeof(PluginLatency) == 8 && sizeof(PluginTail) == 8 && sizeof(HostTail) == 8);
// 8 bytes for api and 8 for the union, whose size is set by its pointers even where unsigned long
// has 4 bytes.
static_assert(sizeof(Window) == 16);
static_assert(sizeof(GuiResizeHints) == 12 && offsetof(GuiResizeHints, aspectRatioWidth) == 4 &&
              offsetof(GuiResizeHints, aspectRatioHeight) == 8);
static_assert(sizeof(PluginGui) == 120 && offsetof(PluginGui, setParent) == 80 &&
              offsetof(PluginGui, hide) == 112);
static_assert(sizeof(HostGui) == 40);
static_assert(sizeof(PluginTimerSupport) == 8 && sizeof(HostTimerSupport) == 16);
static_assert(sizeof(PluginPosixFdSupport) == 8 && sizeof(HostPosixFdSupport) == 24);
static_assert(sizeof(HostThreadCheck) == 16 && sizeof(HostLog) == 8);
static_assert(sizeof(PluginRender) == 16);
static_assert(sizeof(UniversalPluginId) == 16 && offsetof(UniversalPluginId, id) == 8);
static_assert(sizeof(PresetDiscoveryFactory) == 24);
static_assert(sizeof(PresetDiscoveryProviderDescriptor) == 40 &&
              offsetof(PresetDiscoveryProviderDescriptor, id) == 16 &&
              offsetof(PresetDiscoveryProviderDescriptor, vendor) == 32);
static_assert(sizeof(PresetDiscoveryProvider) == 48 &&
              offsetof(PresetDiscoveryProvider, init) == 16 &&
              offsetof(PresetDiscoveryProvider, getMetadata) == 32 &&
              offsetof(PresetDiscoveryProvider, getExtension) == 40);
static_assert(sizeof(PresetDiscoveryIndexer) == 88 &&
              offsetof(PresetDiscoveryIndexer, indexerData) == 48 &&
              offsetof(PresetDiscoveryIndexer, declareFiletype) == 56 &&
              offsetof(PresetDiscoveryIndexer, getExtension) == 80);
static_assert(sizeof(PresetDiscoveryFiletype) == 24);
static_assert(sizeof(PresetDiscoveryLocation) == 32 &&
              offsetof(PresetDiscoveryLocation, name) == 8 &&
              offsetof(PresetDiscoveryLocation, kind) == 16 &&
              offsetof(PresetDiscoveryLocation, location) == 24);
static_assert(sizeof(PresetDiscoverySoundpack) == 64 &&
              offsetof(PresetDiscoverySoundpack, id) == 8 &&
              offsetof(PresetDiscoverySoundpack, releaseTimestamp) == 56);
static_assert(sizeof(PresetDiscoveryMetadataReceiver) == 88 &&
              offsetof(PresetDiscoveryMetadataReceiver, onError) == 8 &&
              offsetof(PresetDiscoveryMetadataReceiver, beginPreset) == 16 &&
              offsetof(PresetDiscoveryMetadataReceiver, addPluginId) == 24 &&
              offsetof(PresetDiscoveryMetadataReceiver, setTimestamps) == 64 &&
              offsetof(PresetDiscoveryMetadataReceiver, addExtraInfo) == 80);
static_assert(sizeof(PluginPresetLoad) == 8 && sizeof(HostPresetLoad) == 16);
#endif

}  // namespace clap
