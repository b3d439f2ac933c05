// The binary interface a VST 3 host and plug-in share, at interface version
// 3.7.14: the module's exports, the result codes, the 16-byte identifiers, the
// records and every interface as its table of functions. Written for this
// project from the published facts of the interface; the plug-in (effect/vst3)
// and our host library (host/vst3_host) both use these definitions.
//
// An object is a pointer to its table pointer. Each interface's table lists
// FUnknown's three functions first, then its base's, then its own, every one
// taking the object as its first argument. The slots and the records' sizes and
// offsets are checked below for the 64-bit targets (Linux and Windows alike);
// 32-bit Windows is not a target of this format here.
#pragma once

#include <cstddef>
#include <cstdint>

// Interface functions and GetPluginFactory: stdcall on Windows (the only
// convention there is on x86-64), the system's own elsewhere.
#ifdef _WIN32
#define VST3_CALL __stdcall
#else
#define VST3_CALL
#endif

namespace vst3 {

using int8 = char;
using uint8 = std::uint8_t;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;
using tresult = int32;
using TBool = uint8;  // any value but 0 is true
using char8 = char;
using char16 = char16_t;
using TChar = char16;
using String128 = char16[128];  // UTF-16, NUL-terminated within the 128 units
using FIDString = const char8*;
using CString = const char8*;
using ParamID = uint32;
using ParamValue = double;
using TSamples = int64;
using TQuarterNotes = double;
using SampleRate = double;
using Sample32 = float;
using Sample64 = double;
using SpeakerArrangement = uint64;
using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;
using UnitID = int32;
using ProgramListID = int32;
using KnobMode = int32;
using CtrlNumber = int16;
using UCoord = int32;
using AttrID = const char*;
using FileDescriptor = int;
using TimerInterval = uint64;

// Result codes: COM's on Windows, small numbers elsewhere. Success is exactly 0.
#ifdef _WIN32
constexpr tresult kNoInterface = static_cast<tresult>(0x80004002u);
// Success has two names with one value: kResultOk for work that was done and kResultTrue for a
// yes. A caller can compare with either one and get the same answer.
constexpr tresult kResultOk = 0;
constexpr tresult kResultTrue = 0;
// A plain no, different from an error. On Windows this is COM's S_FALSE, which is positive, so a
// "not negative" test in the style of SUCCEEDED would take it for success. Compare a result with
// kResultOk or kResultTrue instead.
constexpr tresult kResultFalse = 1;
constexpr tresult kInvalidArgument = static_cast<tresult>(0x80070057u);
constexpr tresult kNotImplemented = static_cast<tresult>(0x80004001u);
constexpr tresult kInternalError = static_cast<tresult>(0x80004005u);
// COM has no code that says "not initialized", so this carries the number of E_UNEXPECTED. A tool
// that prints COM errors will show it under that name.
constexpr tresult kNotInitialized = static_cast<tresult>(0x8000FFFFu);
constexpr tresult kOutOfMemory = static_cast<tresult>(0x8007000Eu);
#else
// The one negative code in this branch. The other failures run from 1 to 6, so a sign test that
// finds COM errors on Windows would miss nearly all of them here. Code for both platforms has to
// compare with the named constants and must not store or send the raw numbers between systems.
constexpr tresult kNoInterface = -1;
constexpr tresult kResultOk = 0;
constexpr tresult kResultTrue = 0;
constexpr tresult kResultFalse = 1;
constexpr tresult kInvalidArgument = 2;
constexpr tresult kNotImplemented = 3;
constexpr tresult kInternalError = 4;
constexpr tresult kNotInitialized = 5;
constexpr tresult kOutOfMemory = 6;
#endif

// ---------------------------------------------------------------------------
// Identifiers

// A class or interface id, written as four 32-bit words. In memory the words are
// big-endian, except on Windows, where the first word and the two halves of the
// second are little-endian (a COM GUID).
struct Uid {
    // Raw bytes in memory order with no terminator. An id can hold zero bytes anywhere (FUnknown's
    // begins with eight of them), so string functions cannot compare or copy it; use sameUid or
    // copy all 16 bytes.
    char bytes[16];
};

// Takes eight bits out of a word, where shift is 0, 8, 16 or 24 for the lowest to the highest
// byte. For 0xE831FF31, shift 24 gives 0xE8 and shift 0 gives 0x31. The result may be negative
// where char is signed, but the bit pattern is kept.
constexpr char byteOf(uint32 word, int shift) { return static_cast<char>((word >> shift) & 0xFF); }

// Builds the id at compile time from the four words as they are usually printed, so the same
// constants serve both platforms and only the byte order differs. The order has to match the other
// side's exactly, as ids are compared byte by byte across the module boundary.
constexpr Uid makeUid(uint32 l1, uint32 l2, uint32 l3, uint32 l4) {
#ifdef _WIN32
    // Worked on IComponent's id: the first word 0xE831FF31 is stored as 31 FF 31 E8. The second,
    // 0xF2D54301, is two 16-bit fields, each reversed in its own place: D5 F2, then 01 43. The
    // last two words are a plain byte array in a GUID and so stay big-endian.
    return {{byteOf(l1, 0), byteOf(l1, 8), byteOf(l1, 16), byteOf(l1, 24), byteOf(l2, 16),
             byteOf(l2, 24), byteOf(l2, 0), byteOf(l2, 8), byteOf(l3, 24), byteOf(l3, 16),
             byteOf(l3, 8), byteOf(l3, 0), byteOf(l4, 24), byteOf(l4, 16), byteOf(l4, 8),
             byteOf(l4, 0)}};
#else
    // Each word goes in highest byte first, so the bytes read in the order the digits are printed:
    // 0xE831FF31 becomes E8 31 FF 31.
    return {{byteOf(l1, 24), byteOf(l1, 16), byteOf(l1, 8), byteOf(l1, 0), byteOf(l2, 24),
             byteOf(l2, 16), byteOf(l2, 8), byteOf(l2, 0), byteOf(l3, 24), byteOf(l3, 16),
             byteOf(l3, 8), byteOf(l3, 0), byteOf(l4, 24), byteOf(l4, 16), byteOf(l4, 8),
             byteOf(l4, 0)}};
#endif
}

// The first argument is a bare pointer because that is how queryInterface and createInstance
// receive an id; it must address 16 readable bytes and is not checked for null. Both sides are
// already in the platform's memory order, so no conversion is needed.
constexpr bool sameUid(const char* a, const Uid& b) {
    // A plain loop, since memcmp cannot be used in a constant expression. It runs over the full 16
    // bytes and does not stop at a zero byte.
    for (int i = 0; i < 16; ++i) {
        if (a[i] != b.bytes[i]) return false;
    }
    return true;
}

// The four words of an id in memory (the inverse of makeUid).
constexpr uint32 uidWord(const char* bytes, int word) {
    // The step through unsigned char matters where char is signed: the byte 0xE8 would otherwise
    // widen to 0xFFFFFFE8, and its upper ones would spill over the other bytes when they are ORed
    // together.
    auto b = [bytes](int i) { return static_cast<uint32>(static_cast<unsigned char>(bytes[i])); };
#ifdef _WIN32
    // Undoes the reversal of the first word: the bytes 31 FF 31 E8 give 0x31 | 0xFF00 | 0x310000 |
    // 0xE8000000, which is 0xE831FF31.
    if (word == 0) return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
    // The halves of the second word swap back separately: D5 F2 01 43 puts D5 at bit 16, F2 at bit
    // 24, 01 at bit 0 and 43 at bit 8, giving 0xF2D54301.
    if (word == 1) return b(4) << 16 | b(5) << 24 | b(6) | b(7) << 8;
#endif
    // Reached for words 2 and 3 on Windows and for all four elsewhere. Word 3 starts at byte 12,
    // so 25 69 78 02 reads as 0x25697802. The word must be 0 to 3; a larger one would read past
    // the id.
    const int at = 4 * word;
    return b(at) << 24 | b(at + 1) << 16 | b(at + 2) << 8 | b(at + 3);
}

// The same id as COM's IUnknown. Its nonzero bytes lie in the last two words, which both layouts
// store alike, so it has the same 16 bytes on each platform. Being inline, each id here is one
// object however many source files include the header.
inline constexpr Uid kFUnknownIid = makeUid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
inline constexpr Uid kIPluginBaseIid = makeUid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
inline constexpr Uid kIPluginFactoryIid = makeUid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
// An extended interface has an id of its own even though its table begins with the older one's. A
// host asks for the newest it knows and falls back when the answer is kNoInterface, so changing
// one digit of an id makes the interface silently disappear for the other side.
inline constexpr Uid kIPluginFactory2Iid = makeUid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
inline constexpr Uid kIPluginFactory3Iid = makeUid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
inline constexpr Uid kIComponentIid = makeUid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
inline constexpr Uid kIAudioProcessorIid = makeUid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
inline constexpr Uid kIProcessContextRequirementsIid =
    makeUid(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);
inline constexpr Uid kIAudioPresentationLatencyIid =
    makeUid(0x309ECE78, 0xEB7D4FAE, 0x8B2225D9, 0x09FD08B6);
inline constexpr Uid kIParameterChangesIid =
    makeUid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
inline constexpr Uid kIParamValueQueueIid = makeUid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
inline constexpr Uid kIEventListIid = makeUid(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);
inline constexpr Uid kIBStreamIid = makeUid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
inline constexpr Uid kISizeableStreamIid = makeUid(0x04F9549E, 0xE02F4E6E, 0x87E86A87, 0x47F4E17F);
inline constexpr Uid kIStreamAttributesIid =
    makeUid(0xD6CE2FFC, 0xEFAF4B8C, 0x9E74F1BB, 0x12DA44B4);
inline constexpr Uid kIEditControllerIid = makeUid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
// Despite the name, this is a separate interface and not a longer form of IEditController: its
// table starts again from FUnknown. The same holds for IComponentHandler2 and IComponentHandler,
// so a pointer to one must not be cast to the other.
inline constexpr Uid kIEditController2Iid = makeUid(0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038);
inline constexpr Uid kIMidiMappingIid = makeUid(0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5);
inline constexpr Uid kIEditControllerHostEditingIid =
    makeUid(0xC1271208, 0x70594098, 0xB9DD34B3, 0x6BB0195E);
inline constexpr Uid kIComponentHandlerIid =
    makeUid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
inline constexpr Uid kIComponentHandler2Iid =
    makeUid(0xF040B4B3, 0xA36045EC, 0xABCDC045, 0xB4D5A2CC);
inline constexpr Uid kIConnectionPointIid = makeUid(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);
inline constexpr Uid kIMessageIid = makeUid(0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613);
inline constexpr Uid kIAttributeListIid = makeUid(0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4);
inline constexpr Uid kIHostApplicationIid = makeUid(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);
inline constexpr Uid kIPlugInterfaceSupportIid =
    makeUid(0x4FB58B9E, 0x9EAA4E0F, 0xAB361C1C, 0xCCB56FEA);
inline constexpr Uid kIPlugViewIid = makeUid(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);
inline constexpr Uid kIPlugFrameIid = makeUid(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);
inline constexpr Uid kIPlugViewContentScaleSupportIid =
    makeUid(0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F);
// This and the two handler ids after it concern the Linux editor. The host implements the run
// loop, and the plug-in supplies the handler objects that it registers there.
inline constexpr Uid kIRunLoopIid = makeUid(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);
inline constexpr Uid kIEventHandlerIid = makeUid(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);
inline constexpr Uid kITimerHandlerIid = makeUid(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);
inline constexpr Uid kIUnitInfoIid = makeUid(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);
inline constexpr Uid kIUnitHandlerIid = makeUid(0x4B5147F8, 0x4654486B, 0x8DAB30BA, 0x163A3C56);

// ---------------------------------------------------------------------------
// Constants

// PFactoryInfo::flags
constexpr int32 kClassesDiscardable = 1;
// These are single bits to be ORed into one word; the value 4 has no name here.
constexpr int32 kLicenseCheck = 2;
constexpr int32 kComponentNonDiscardable = 8;
constexpr int32 kUnicode = 16;
// Class cardinality and categories
constexpr int32 kManyInstances = 0x7FFFFFFF;
// The category strings are compared by their text, as the two sides hold separate copies at
// different addresses. They must fit the 32 bytes of the class record's category field with their
// terminator: the longer one, for the controller, takes 26 characters plus one.
inline constexpr const char* kVstAudioEffectClass = "Audio Module Class";
inline constexpr const char* kVstComponentControllerClass = "Component Controller Class";
// PClassInfo2::classFlags
constexpr uint32 kDistributable = 1;
// These bits belong to a class, not to the factory. The values 1 and 2 are also used in
// PFactoryInfo::flags with other meanings, so the two sets must not be mixed.
constexpr uint32 kSimpleModeSupported = 2;

// Buses
constexpr MediaType kAudio = 0;
// Buses are numbered separately for each pair of media type and direction. Index 0 can therefore
// name four different buses: audio in, audio out, event in and event out.
constexpr MediaType kEvent = 1;
constexpr BusDirection kInput = 0;
constexpr BusDirection kOutput = 1;
constexpr BusType kMain = 0;
constexpr BusType kAux = 1;
// Bits of BusInfo::flags. Unlike the bus type, where main and aux exclude each other, these can be
// combined.
constexpr uint32 kDefaultActive = 1;
constexpr uint32 kIsControlVoltage = 2;
constexpr IoMode kSimple = 0;
constexpr IoMode kAdvanced = 1;
// An argument of setIoMode. kOffline below has the same value but belongs to the process mode in
// ProcessSetup and ProcessData, and the shared type int32 means the compiler will not notice a
// mix-up.
constexpr IoMode kOfflineProcessing = 2;

// Speakers and arrangements: a bit per speaker, channels in ascending bit order.
constexpr SpeakerArrangement kSpeakerL = 1u << 0;
// The shift is done in 32 bits and then widened to the 64-bit arrangement. That is enough for the
// speakers listed; one at bit 32 or above would need a 64-bit literal, or the shift would be
// undefined.
constexpr SpeakerArrangement kSpeakerR = 1u << 1;
constexpr SpeakerArrangement kSpeakerC = 1u << 2;
constexpr SpeakerArrangement kSpeakerLfe = 1u << 3;
constexpr SpeakerArrangement kSpeakerLs = 1u << 4;
constexpr SpeakerArrangement kSpeakerRs = 1u << 5;
// Mono has a speaker of its own at bit 19 and is not the left or centre speaker. An arrangement of
// just kSpeakerC also has one channel, yet it is not equal to kArrMono.
constexpr SpeakerArrangement kSpeakerM = 1u << 19;
constexpr SpeakerArrangement kArrEmpty = 0;
constexpr SpeakerArrangement kArrMono = kSpeakerM;
constexpr SpeakerArrangement kArrStereo = kSpeakerL | kSpeakerR;
// Counts the set bits, since each speaker stands for one channel. The buffer counts of a bus have
// to agree with this number for its arrangement.
constexpr int channelCount(SpeakerArrangement a) {
    int n = 0;
    // a &= a - 1 clears the lowest set bit, so the loop runs once per speaker and not once per bit
    // position. Stereo is 3: 3 & 2 leaves 2, then 2 & 1 leaves 0, so n is 2. The empty arrangement
    // skips the loop and gives 0.
    for (; a != 0; a &= a - 1) ++n;
    return n;
}

// Processing
constexpr int32 kRealtime = 0;
// Values of processMode, which appears both in ProcessSetup and in each ProcessData.
constexpr int32 kPrefetch = 1;
constexpr int32 kOffline = 2;
constexpr int32 kSample32 = 0;
// Besides naming the sample type, this value decides which member of the union in AudioBusBuffers
// is meaningful. It is a selector and not a size in bytes or bits.
constexpr int32 kSample64 = 1;
constexpr uint32 kNoTail = 0;
// The largest uint32, used as a mark and not as a length. Code that adds a tail to a position or
// compares it with a frame count has to test for this value first, or the sum wraps round.
constexpr uint32 kInfiniteTail = 0xFFFFFFFFu;

// ProcessContext::state
constexpr uint32 kPlaying = 1u << 1;
// The transport bits and the validity bits share one word. From playing up to the clock bit they
// sit where the VST 2 time record's flags have them, for example tempo at bit 10 in both, though
// the two continuous-time and chord bits above have no counterpart there.
constexpr uint32 kCycleActive = 1u << 2;
constexpr uint32 kRecording = 1u << 3;
// A validity bit tells whether the matching field of ProcessContext can be read. When it is clear,
// the field's content means nothing, even if it looks like a plausible number.
constexpr uint32 kSystemTimeValid = 1u << 8;
constexpr uint32 kProjectTimeMusicValid = 1u << 9;
constexpr uint32 kTempoValid = 1u << 10;
constexpr uint32 kBarPositionValid = 1u << 11;
constexpr uint32 kCycleValid = 1u << 12;
constexpr uint32 kTimeSigValid = 1u << 13;
constexpr uint32 kSmpteValid = 1u << 14;
constexpr uint32 kClockValid = 1u << 15;
constexpr uint32 kContTimeValid = 1u << 17;
constexpr uint32 kChordValid = 1u << 18;

// IProcessContextRequirements flags
constexpr uint32 kNeedSystemTime = 1u << 0;
// The requests use their own numbering and are not the validity bits shifted: tempo is bit 6 here
// and bit 10 in the state. Translating between the two needs a table or one test per flag.
constexpr uint32 kNeedContinousTimeSamples = 1u << 1;
constexpr uint32 kNeedProjectTimeMusic = 1u << 2;
constexpr uint32 kNeedBarPositionMusic = 1u << 3;
constexpr uint32 kNeedCycleMusic = 1u << 4;
constexpr uint32 kNeedSamplesToNextClock = 1u << 5;
constexpr uint32 kNeedTempo = 1u << 6;
constexpr uint32 kNeedTimeSignature = 1u << 7;
constexpr uint32 kNeedChord = 1u << 8;
constexpr uint32 kNeedFrameRate = 1u << 9;
constexpr uint32 kNeedTransportState = 1u << 10;

// Event::type and Event::flags
constexpr uint16 kNoteOnEvent = 0;
// The type selects the union member of Event, so it must be tested before the payload is touched.
// The values run on from 0 to 7.
constexpr uint16 kNoteOffEvent = 1;
constexpr uint16 kDataEvent = 2;
constexpr uint16 kPolyPressureEvent = 3;
constexpr uint16 kNoteExpressionValueEvent = 4;
constexpr uint16 kNoteExpressionTextEvent = 5;
constexpr uint16 kChordEvent = 6;
constexpr uint16 kScaleEvent = 7;
// The top of the uint16 range, far from the other types. An array indexed by event type cannot
// cover it sensibly, so it needs a case of its own.
constexpr uint16 kLegacyMIDICCOutEvent = 65535;
// A bit of Event::flags, not another type, although both fields are uint16 and lie next to each
// other in the record.
constexpr uint16 kIsLive = 1;
// The value of DataEvent::type. It is checked after Event::type has been found to be kDataEvent.
constexpr uint32 kMidiSysEx = 0;

// ParameterInfo::flags
constexpr int32 kCanAutomate = 1 << 0;
// The flags are independent bits with a gap between 4 and 15. A list parameter that automation may
// drive carries kCanAutomate | kIsList, which is 1 | 8 = 9.
constexpr int32 kIsReadOnly = 1 << 1;
constexpr int32 kIsWrapAround = 1 << 2;
constexpr int32 kIsList = 1 << 3;
constexpr int32 kIsHidden = 1 << 4;
constexpr int32 kIsProgramChange = 1 << 15;
constexpr int32 kIsBypass = 1 << 16;
// All bits set, which leaves 0 free as an ordinary parameter id. A test such as id != 0 would
// wrongly reject a real parameter.
constexpr ParamID kNoParamId = 0xFFFFFFFFu;
constexpr UnitID kRootUnitId = 0;
// Unit 0 is the root and therefore a real unit, so the absence of a parent or of a program list
// has to be written as -1.
constexpr UnitID kNoParentUnitId = -1;
constexpr ProgramListID kNoProgramListId = -1;

// IComponentHandler::restartComponent flags
constexpr int32 kReloadComponent = 1 << 0;
// The reasons can be ORed into one call of restartComponent: changed values together with a
// changed latency are 4 | 8 = 12. The receiver has to test each bit and not compare the whole
// word.
constexpr int32 kIoChanged = 1 << 1;
constexpr int32 kParamValuesChanged = 1 << 2;
constexpr int32 kLatencyChanged = 1 << 3;
constexpr int32 kParamTitlesChanged = 1 << 4;
constexpr int32 kMidiCCAssignmentChanged = 1 << 5;

// IBStream::seek modes
constexpr int32 kIBSeekSet = 0;
// The mode says what the offset is counted from: the start, the current position or the end. The
// numbers agree with the usual SEEK_SET, SEEK_CUR and SEEK_END.
constexpr int32 kIBSeekCur = 1;
constexpr int32 kIBSeekEnd = 2;

// Editor window types
inline constexpr const char* kPlatformTypeHWND = "HWND";
// The type strings travel as text through isPlatformTypeSupported and attached, so they are
// compared by content. The type also says how the untyped parent pointer of attached has to be
// read.
inline constexpr const char* kPlatformTypeX11EmbedWindowID = "X11EmbedWindowID";

// ---------------------------------------------------------------------------
// Records (natural layout on x86-64)

struct PFactoryInfo {
    // The record has no length fields, so the text ends at a NUL inside each array. With one-byte
    // and four-byte members there is no padding: 64 + 256 + 128 puts flags at 448, and the record
    // ends at 452.
    char8 vendor[64];
    char8 url[256];
    char8 email[128];
    int32 flags;
};

// The shortest form of the class description. The id needs no alignment since it is a byte array,
// so the fields follow one another without gaps and end at 116.
struct PClassInfo {
    char cid[16];
    int32 cardinality;
    char8 category[32];
    char8 name[64];
};

// The first 116 bytes repeat PClassInfo field for field, and the additions follow. Even so, the
// two are filled through different functions, and a buffer of the shorter type is 324 bytes too
// small for this one.
struct PClassInfo2 {
    char cid[16];
    int32 cardinality;
    char8 category[32];
    char8 name[64];
    uint32 classFlags;
    char8 subCategories[128];
    char8 vendor[64];
    char8 version[64];
    char8 sdkVersion[64];
};

// The name, vendor and version texts are UTF-16, while category and subCategories stay 8-bit. The
// name therefore takes 128 bytes instead of 64, which moves classFlags from 116 to 180 and
// everything after it, so this record cannot be read as a PClassInfo2.
struct PClassInfoW {
    char cid[16];
    int32 cardinality;
    char8 category[32];
    char16 name[64];
    uint32 classFlags;
    char8 subCategories[128];
    char16 vendor[64];
    char16 version[64];
    char16 sdkVersion[64];
};

// The name is an array inside the record, not a pointer, so copying the record copies the text as
// well. Its 256 bytes put busType at 12 + 256 = 268.
struct BusInfo {
    MediaType mediaType;
    BusDirection direction;
    int32 channelCount;
    String128 name;
    BusType busType;
    uint32 flags;
};

// Names one channel of one bus. getRoutingInfo takes two of these, one for the input side and one
// for the output side.
struct RoutingInfo {
    MediaType mediaType;
    int32 busIndex;
    int32 channel;
};

// What is agreed before processing starts. The three int32 fields take 12 bytes, and 4 bytes of
// padding bring the double to offset 16.
struct ProcessSetup {
    int32 processMode;
    int32 symbolicSampleSize;
    // An upper limit, not the size of each block: ProcessData::numSamples may be smaller from one
    // call to the next. Working buffers are therefore sized from this field and loops are bounded
    // by the other.
    int32 maxSamplesPerBlock;
    SampleRate sampleRate;
};

// One bus of audio: an array of numChannels pointers, each to the samples of one channel. The
// process call passes an array of these, one per bus.
struct AudioBusBuffers {
    int32 numChannels;
    // One bit per channel, with bit 0 for the first. A stereo bus whose channels are both silent
    // has the value 3.
    uint64 silenceFlags;
    // Both members are the same pointer seen as two types. The record does not say which one
    // applies; symbolicSampleSize in ProcessData does, so reading the wrong one would treat floats
    // as doubles.
    union {
        Sample32** channelBuffers32;
        Sample64** channelBuffers64;
    };
};

struct FrameRate {
    uint32 framesPerSecond;
    uint32 flags;
};

// A global Chord clashes with the Windows drawing function of that name; this
// one lives in the namespace.
struct Chord {
    uint8 keyNote;
    uint8 rootNote;
    int16 chordMask;
};

// The musical and transport position that goes with one process call. Padding follows state, to
// align the double at 8, and the last field, to round the size up to 112. The state word says
// which of the optional fields are filled.
struct ProcessContext {
    uint32 state;
    double sampleRate;
    TSamples projectTimeSamples;
    int64 systemTime;
    TSamples continousTimeSamples;
    TQuarterNotes projectTimeMusic;
    TQuarterNotes barPositionMusic;
    TQuarterNotes cycleStartMusic;
    TQuarterNotes cycleEndMusic;
    double tempo;
    int32 timeSigNumerator;
    int32 timeSigDenominator;
    Chord chord;
    int32 smpteOffsetSubframes;
    FrameRate frameRate;
    int32 samplesToNextClock;
};

// Declared early because ProcessData needs pointers to these two; their tables are defined much
// further down.
struct IParameterChanges;
struct IEventList;

// Everything one process call works on, passed by a single pointer. Five int32 counts take 20
// bytes and 4 bytes of padding follow, so the pointers start at 24. The inputs and outputs arrays
// have numInputs and numOutputs entries.
struct ProcessData {
    int32 processMode;
    int32 symbolicSampleSize;
    int32 numSamples;  // 0: a flush of parameter changes, no audio
    int32 numInputs;
    int32 numOutputs;
    AudioBusBuffers* inputs;  // may be null when numInputs is 0
    AudioBusBuffers* outputs;
    IParameterChanges* inputParameterChanges;  // each of these four may be null
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    ProcessContext* processContext;  // may be null
};

// The fields are not in the same order as in NoteOffEvent: tuning sits at offset 4 here and at 12
// there, so the two must be copied field by field.
struct NoteOnEvent {
    int16 channel;
    int16 pitch;  // 60 = middle C
    float tuning;
    float velocity;  // 0..1; 0 is still a note-on
    int32 length;
    int32 noteId;
};

struct NoteOffEvent {
    int16 channel;
    int16 pitch;
    float velocity;
    // Ties the release to the note-on with the same id, which channel and pitch alone cannot do
    // when the same key sounds twice.
    int32 noteId;
    float tuning;
};

// Holds the address of the bytes and their number. Copying the event copies the pointer and not
// the data, so an event kept for later needs its own copy of the bytes.
struct DataEvent {
    uint32 size;
    uint32 type;
    const uint8* bytes;
};

struct PolyPressureEvent {
    int16 channel;
    int16 pitch;
    float pressure;
    int32 noteId;
};

// The one payload with a double in it, so it relies on the union starting at a multiple of 8 in
// Event.
struct NoteExpressionValueEvent {
    uint32 typeId;
    int32 noteId;
    double value;
};

// The largest payload: three 4-byte fields, 4 bytes of padding and a pointer make 24. It therefore
// fixes the size of the union and with it that of Event. As in DataEvent, the text itself lies
// outside the record.
struct NoteExpressionTextEvent {
    uint32 typeId;
    int32 noteId;
    uint32 textLen;
    const char16* text;
};

// Four 16-bit fields fill exactly 8 bytes in front of the text pointer.
struct ChordEvent {
    int16 root;
    int16 bassNote;
    int16 mask;
    uint16 textLen;
    const char16* text;
};

// One field shorter than ChordEvent, so textLen is at 4 instead of 6 and 2 bytes of padding
// precede the pointer. The two cannot share reading code through a cast.
struct ScaleEvent {
    int16 root;
    int16 mask;
    uint16 textLen;
    const char16* text;
};

// Four single bytes. int8 is plain char here, whose sign depends on the platform, but the 7-bit
// values of MIDI come out the same either way.
struct LegacyMIDICCOutEvent {
    uint8 controlNumber;
    int8 channel;
    int8 value;
    int8 value2;
};

// The common part takes 20 bytes, 4 bytes of padding follow, and the payload starts at 24
// whichever member is used. With the largest payload that makes 48. All events have this one size,
// so a list can store them in a plain array.
struct Event {
    int32 busIndex;
    // Counted in samples from the start of the current block, not from the start of the song.
    int32 sampleOffset;
    TQuarterNotes ppqPosition;
    uint16 flags;
    uint16 type;
    union {
        NoteOnEvent noteOn;
        NoteOffEvent noteOff;
        DataEvent data;
        PolyPressureEvent polyPressure;
        NoteExpressionValueEvent noteExpressionValue;
        NoteExpressionTextEvent noteExpressionText;
        ChordEvent chord;
        ScaleEvent scale;
        LegacyMIDICCOutEvent midiCCOut;
    };
};

// Describes a parameter in normalized terms. With a stepCount of 3 there are four values, at 0,
// 1/3, 2/3 and 1; dividing by the number of values instead of by stepCount would miss the top one.
struct ParameterInfo {
    // The id, not the position in the list, is what later calls use to name the parameter.
    // getParameterInfo is the place where an index is turned into an id.
    ParamID id;
    String128 title;
    String128 shortTitle;
    String128 units;
    int32 stepCount;  // 0 continuous, n: n + 1 values
    ParamValue defaultNormalizedValue;
    UnitID unitId;
    int32 flags;
};

// The order is left, top, right, bottom in 32 bits, while the VST 2 ERect has top, left, bottom,
// right in 16 bits. Sharing code between the formats needs a conversion by field. The width is
// right minus left and the height bottom minus top.
struct ViewRect {
    int32 left;
    int32 top;
    int32 right;
    int32 bottom;
};

// Units form a tree through parentUnitId, with the root having kNoParentUnitId. A unit without
// programs carries kNoProgramListId.
struct UnitInfo {
    UnitID id;
    UnitID parentUnitId;
    String128 name;
    ProgramListID programListId;
};

// Gives the number of programs but not their names; those are asked for one at a time through
// getProgramName with this id and an index.
struct ProgramListInfo {
    ProgramListID id;
    String128 name;
    int32 programCount;
};

// ---------------------------------------------------------------------------
// Interfaces: each object is a pointer to its table.

struct FUnknown;
// The tables below mention one another's interfaces before those are defined, as IEditController
// does with IPlugView. Pointers to declared types are enough for that.
struct IBStream;
struct IComponentHandler;
struct IPlugView;
struct IPlugFrame;
struct IMessage;
struct IAttributeList;
struct IConnectionPoint;
struct IParamValueQueue;
struct IEventHandler;
struct ITimerHandler;

// The three functions as plain members, so each table that begins with this macro has them in
// slots 0 to 2. The final semicolon is left to the place of use. Adding or moving a line here
// shifts the slots of all the tables at once.
#define VST3_FUNKNOWN_SLOTS                                                      \
    tresult(VST3_CALL* queryInterface)(void* self, const char* iid, void** obj); \
    uint32(VST3_CALL* addRef)(void* self);                                       \
    uint32(VST3_CALL* release)(void* self)

// Extends the first three with slots 3 and 4, as single inheritance does in a C++ virtual table.
// Tables built on it can thus be read as an IPluginBaseVtbl.
#define VST3_PLUGIN_BASE_SLOTS                                     \
    VST3_FUNKNOWN_SLOTS;                                           \
    tresult(VST3_CALL* initialize)(void* self, FUnknown* context); \
    tresult(VST3_CALL* terminate)(void* self)

// Defines the object type from the name alone: IComponent gets a pointer to IComponentVtbl, which
// must already be declared. The table is const, since many objects can share one. A call passes
// the object back in, as in p->vtbl->release(p).
#define VST3_INTERFACE(Name)    \
    struct Name {               \
        const Name##Vtbl* vtbl; \
    }

// The smallest table. A pointer to any interface here can be read as an FUnknown pointer, because
// its table starts with these slots.
struct FUnknownVtbl {
    // self is the interface pointer that was called. An object offering several interfaces has one
    // table pointer for each, so its functions must work back from self to the whole object, by a
    // different distance for each interface.
    VST3_FUNKNOWN_SLOTS;
};
VST3_INTERFACE(FUnknown);

struct IPluginBaseVtbl {
    VST3_PLUGIN_BASE_SLOTS;
};
VST3_INTERFACE(IPluginBase);

// Kept as a macro because three factory tables begin with the same seven slots. Their common start
// is what lets a pointer to the newest factory serve code that knows only the first.
#define VST3_PLUGIN_FACTORY_SLOTS                                                \
    VST3_FUNKNOWN_SLOTS;                                                         \
    tresult(VST3_CALL* getFactoryInfo)(void* self, PFactoryInfo* info);          \
    int32(VST3_CALL* countClasses)(void* self);                                  \
    tresult(VST3_CALL* getClassInfo)(void* self, int32 index, PClassInfo* info); \
    tresult(VST3_CALL* createInstance)(void* self, FIDString cid, FIDString iid, void** obj)

// The way into a module: GetPluginFactory returns an object of this kind, countClasses gives the
// range for getClassInfo, and the cid found there goes to createInstance. The two FIDString
// arguments of createInstance are raw 16-byte ids and not text, in spite of their type.
struct IPluginFactoryVtbl {
    VST3_PLUGIN_FACTORY_SLOTS;
};
VST3_INTERFACE(IPluginFactory);

// Slot 7 is added after the seven common ones. Code must not call it on a pointer obtained as
// IPluginFactory, whose table may end before it; the pointer has to come from a query for this
// interface's id.
struct IPluginFactory2Vtbl {
    VST3_PLUGIN_FACTORY_SLOTS;
    tresult(VST3_CALL* getClassInfo2)(void* self, int32 index, PClassInfo2* info);
};
VST3_INTERFACE(IPluginFactory2);

// Repeats slot 7 of the second factory in the same place before adding 8 and 9, so it remains
// usable as that interface too.
struct IPluginFactory3Vtbl {
    VST3_PLUGIN_FACTORY_SLOTS;
    tresult(VST3_CALL* getClassInfo2)(void* self, int32 index, PClassInfo2* info);
    tresult(VST3_CALL* getClassInfoUnicode)(void* self, int32 index, PClassInfoW* info);
    tresult(VST3_CALL* setHostContext)(void* self, FUnknown* context);
};
VST3_INTERFACE(IPluginFactory3);

// The part of a plug-in that owns its buses and its state. The shared base puts initialize at slot
// 3, and its own functions run from 5 to 13. Audio itself goes through IAudioProcessor, reached by
// queryInterface.
struct IComponentVtbl {
    VST3_PLUGIN_BASE_SLOTS;
    // Writes a 16-byte id into the caller's buffer. No size is passed, so the buffer must have
    // room for all 16 bytes, and nothing terminates them.
    tresult(VST3_CALL* getControllerClassId)(void* self, char* classId);
    tresult(VST3_CALL* setIoMode)(void* self, IoMode mode);
    int32(VST3_CALL* getBusCount)(void* self, MediaType type, BusDirection dir);
    tresult(VST3_CALL* getBusInfo)(void* self, MediaType type, BusDirection dir, int32 index,
                                   BusInfo* bus);
    tresult(VST3_CALL* getRoutingInfo)(void* self, RoutingInfo* inInfo, RoutingInfo* outInfo);
    tresult(VST3_CALL* activateBus)(void* self, MediaType type, BusDirection dir, int32 index,
                                    TBool state);
    tresult(VST3_CALL* setActive)(void* self, TBool state);
    // State travels through a stream that the caller provides. The stream has a position, so the
    // reader starts wherever the previous user left it.
    tresult(VST3_CALL* setState)(void* self, IBStream* state);
    tresult(VST3_CALL* getState)(void* self, IBStream* state);
};
VST3_INTERFACE(IComponent);

// Built on FUnknown and not on the plug-in base: it has no initialize or terminate, and slot 3 is
// setBusArrangements. Calling it through a component pointer would reach initialize instead, with
// the wrong arguments.
struct IAudioProcessorVtbl {
    VST3_FUNKNOWN_SLOTS;
    // The counts are the lengths of the two arrays, one arrangement per bus. The result is a
    // proposal's answer, so a caller has to look at the return value and can ask getBusArrangement
    // what is in force.
    tresult(VST3_CALL* setBusArrangements)(void* self, SpeakerArrangement* inputs, int32 numIns,
                                           SpeakerArrangement* outputs, int32 numOuts);
    tresult(VST3_CALL* getBusArrangement)(void* self, BusDirection dir, int32 index,
                                          SpeakerArrangement* arr);
    tresult(VST3_CALL* canProcessSampleSize)(void* self, int32 symbolicSampleSize);
    // A count and not a tresult. This one and getTailSamples return unsigned numbers, and here 0
    // means no latency, not success.
    uint32(VST3_CALL* getLatencySamples)(void* self);
    tresult(VST3_CALL* setupProcessing)(void* self, ProcessSetup* setup);
    tresult(VST3_CALL* setProcessing)(void* self, TBool state);
    tresult(VST3_CALL* process)(void* self, ProcessData* data);
    uint32(VST3_CALL* getTailSamples)(void* self);
};
VST3_INTERFACE(IAudioProcessor);

// Returns the kNeed bits directly, with no result code and no out parameter. A host that gets
// kNoInterface for this id has no statement of needs to go by.
struct IProcessContextRequirementsVtbl {
    VST3_FUNKNOWN_SLOTS;
    uint32(VST3_CALL* getProcessContextRequirements)(void* self);
};
VST3_INTERFACE(IProcessContextRequirements);

struct IAudioPresentationLatencyVtbl {
    VST3_FUNKNOWN_SLOTS;
    tresult(VST3_CALL* setAudioPresentationLatencySamples)(void* self, BusDirection dir,
                                                           int32 busIndex, uint32 latency);
};
VST3_INTERFACE(IAudioPresentationLatency);

// The first level of automation data: one queue for each changed parameter, each holding its own
// points. The reading loop goes over getParameterCount here and then over getPointCount in each
// queue.
struct IParameterChangesVtbl {
    VST3_FUNKNOWN_SLOTS;
    int32(VST3_CALL* getParameterCount)(void* self);
    IParamValueQueue*(VST3_CALL* getParameterData)(void* self, int32 index);
    // The id is passed by address although it is not changed, while index is a true output: it
    // receives the place of the queue.
    IParamValueQueue*(VST3_CALL* addParameterData)(void* self, const ParamID* id, int32* index);
};
VST3_INTERFACE(IParameterChanges);

// The second level: the points of one parameter. Each has an offset in samples within the block
// and a normalized value, so a parameter can change several times during a single process call.
struct IParamValueQueueVtbl {
    VST3_FUNKNOWN_SLOTS;
    ParamID(VST3_CALL* getParameterId)(void* self);
    int32(VST3_CALL* getPointCount)(void* self);
    tresult(VST3_CALL* getPoint)(void* self, int32 index, int32* sampleOffset, ParamValue* value);
    tresult(VST3_CALL* addPoint)(void* self, int32 sampleOffset, ParamValue value, int32* index);
};
VST3_INTERFACE(IParamValueQueue);

// The index refers to the place in the list. getEvent fills a record owned by the caller, with
// pointers inside it for the types that carry text or data.
struct IEventListVtbl {
    VST3_FUNKNOWN_SLOTS;
    int32(VST3_CALL* getEventCount)(void* self);
    tresult(VST3_CALL* getEvent)(void* self, int32 index, Event* e);
    tresult(VST3_CALL* addEvent)(void* self, Event* e);
};
VST3_INTERFACE(IEventList);

// Positions are 64-bit but the length of one transfer is an int32, so more than 2,147,483,647
// bytes need several calls. The last argument reports how many bytes were really moved, which a
// reader must check, as it may be fewer than were asked for.
struct IBStreamVtbl {
    VST3_FUNKNOWN_SLOTS;
    tresult(VST3_CALL* read)(void* self, void* buffer, int32 numBytes, int32* numBytesRead);
    tresult(VST3_CALL* write)(void* self, void* buffer, int32 numBytes, int32* numBytesWritten);
    tresult(VST3_CALL* seek)(void* self, int64 pos, int32 mode, int64* result);
    tresult(VST3_CALL* tell)(void* self, int64* pos);
};
VST3_INTERFACE(IBStream);

// Size handling is separate from IBStream, so code must query for it and be able to do without it
// when a stream does not offer it.
struct ISizeableStreamVtbl {
    VST3_FUNKNOWN_SLOTS;
    tresult(VST3_CALL* getStreamSize)(void* self, int64* size);
    tresult(VST3_CALL* setStreamSize)(void* self, int64 size);
};
VST3_INTERFACE(ISizeableStream);

// The parameter side of a plug-in, with the same five-slot start as IComponent. From slot 5 on the
// two differ, so code holding either one must keep track of which it has.
struct IEditControllerVtbl {
    VST3_PLUGIN_BASE_SLOTS;
    // Receives the component's state, as written by IComponent::getState, so that the controller's
    // values match it. setState and getState next to it deal with the controller's own data, a
    // different stream with a different content.
    tresult(VST3_CALL* setComponentState)(void* self, IBStream* state);
    tresult(VST3_CALL* setState)(void* self, IBStream* state);
    tresult(VST3_CALL* getState)(void* self, IBStream* state);
    int32(VST3_CALL* getParameterCount)(void* self);
    tresult(VST3_CALL* getParameterInfo)(void* self, int32 paramIndex, ParameterInfo* info);
    // The output has no length argument; the buffer is expected to be a String128, so the text
    // with its NUL must stay within 128 units.
    tresult(VST3_CALL* getParamStringByValue)(void* self, ParamID id, ParamValue valueNormalized,
                                              char16* string);
    tresult(VST3_CALL* getParamValueByString)(void* self, ParamID id, TChar* string,
                                              ParamValue* valueNormalized);
    // This and the two value functions after it return the number directly and so have no way to
    // report an unknown id through a result code.
    ParamValue(VST3_CALL* normalizedParamToPlain)(void* self, ParamID id,
                                                  ParamValue valueNormalized);
    ParamValue(VST3_CALL* plainParamToNormalized)(void* self, ParamID id, ParamValue plainValue);
    ParamValue(VST3_CALL* getParamNormalized)(void* self, ParamID id);
    tresult(VST3_CALL* setParamNormalized)(void* self, ParamID id, ParamValue value);
    tresult(VST3_CALL* setComponentHandler)(void* self, IComponentHandler* handler);
    // Returns a view by pointer and not through an out parameter; the name says which kind of view
    // is wanted.
    IPlugView*(VST3_CALL* createView)(void* self, FIDString name);
};
VST3_INTERFACE(IEditController);

// Starts from FUnknown, so slot 3 is setKnobMode. In the two open functions, onlyCheck turns the
// call into a question: nonzero asks whether it could be opened.
struct IEditController2Vtbl {
    VST3_FUNKNOWN_SLOTS;
    tresult(VST3_CALL* setKnobMode)(void* self, KnobMode mode);
    tresult(VST3_CALL* openHelp)(void* self, TBool onlyCheck);
    tresult(VST3_CALL* openAboutBox)(void* self, TBool onlyCheck);
};
VST3_INTERFACE(IEditController2);

// Turns a MIDI controller into a parameter id, since such controllers have no event type of their
// own on the input side. The result code tells whether an assignment exists; id is meaningful only
// with success.
struct IMidiMappingVtbl {
    VST3_FUNKNOWN_SLOTS;
    tresult(VST3_CALL* getMidiControllerAssignment)(void* self, int32 busIndex, int16 channel,
                                                    CtrlNumber midiControllerNumber, ParamID* id);
};
VST3_INTERFACE(IMidiMapping);

// The opposite direction to IComponentHandler: here the host brackets an edit that it makes
// itself, and the plug-in is the one told.
struct IEditControllerHostEditingVtbl {
    VST3_FUNKNOWN_SLOTS;
    tresult(VST3_CALL* beginEditFromHost)(void* self, ParamID paramID);
    tresult(VST3_CALL* endEditFromHost)(void* self, ParamID paramID);
};
VST3_INTERFACE(IEditControllerHostEditing);

// How the controller tells the host about edits made in its editor. beginEdit and endEdit enclose
// any number of performEdit calls for the same id, so a drag of a knob can be recorded as one
// gesture.
struct IComponentHandlerVtbl {
    VST3_FUNKNOWN_SLOTS;
    tresult(VST3_CALL* beginEdit)(void* self, ParamID id);
    tresult(VST3_CALL* performEdit)(void* self, ParamID id, ParamValue valueNormalized);
    tresult(VST3_CALL* endEdit)(void* self, ParamID id);
    tresult(VST3_CALL* restartComponent)(void* self, int32 flags);
};
VST3_INTERFACE(IComponentHandler);

// A separate interface of the host that has to be queried for. startGroupEdit and finishGroupEdit
// take no id, as they bracket edits of several parameters.
struct IComponentHandler2Vtbl {
    VST3_FUNKNOWN_SLOTS;
    tresult(VST3_CALL* setDirty)(void* self, TBool state);
    tresult(VST3_CALL* requestOpenEditor)(void* self, FIDString name);
    tresult(VST3_CALL* startGroupEdit)(void* self);
    tresult(VST3_CALL* finishGroupEdit)(void* self);
};
VST3_INTERFACE(IComponentHandler2);

// Links two objects, such as a component and its controller, so that they can talk without knowing
// each other's type. The host may stand between them, so the peer passed to connect should be used
// through this table alone.
struct IConnectionPointVtbl {
    VST3_FUNKNOWN_SLOTS;
    tresult(VST3_CALL* connect)(void* self, IConnectionPoint* other);
    tresult(VST3_CALL* disconnect)(void* self, IConnectionPoint* other);
    tresult(VST3_CALL* notify)(void* self, IMessage* message);
};
VST3_INTERFACE(IConnectionPoint);

// A message is an id plus a list of values. The id is text, unlike the binary class ids that have
// the same FIDString type elsewhere.
struct IMessageVtbl {
    VST3_FUNKNOWN_SLOTS;
    FIDString(VST3_CALL* getMessageID)(void* self);
    void(VST3_CALL* setMessageID)(void* self, FIDString id);
    IAttributeList*(VST3_CALL* getAttributes)(void* self);
};
VST3_INTERFACE(IMessage);

// A store of values under text keys with a pair of functions for each kind. The get functions
// return a result code, so a missing key is not the same as a stored 0.
struct IAttributeListVtbl {
    VST3_FUNKNOWN_SLOTS;
    tresult(VST3_CALL* setInt)(void* self, AttrID id, int64 value);
    tresult(VST3_CALL* getInt)(void* self, AttrID id, int64* value);
    tresult(VST3_CALL* setFloat)(void* self, AttrID id, double value);
    tresult(VST3_CALL* getFloat)(void* self, AttrID id, double* value);
    tresult(VST3_CALL* setString)(void* self, AttrID id, const TChar* string);
    // The size is in bytes and not in characters. A buffer of 128 units takes 256; passing 128
    // would offer half of it.
    tresult(VST3_CALL* getString)(void* self, AttrID id, TChar* string, uint32 sizeInBytes);
    tresult(VST3_CALL* setBinary)(void* self, AttrID id, const void* data, uint32 sizeInBytes);
    // Unlike getString, this does not fill a buffer of the caller's: it hands back an address and
    // a length. The caller supplies no storage, so it should copy what it wants to keep beyond the
    // life of the list.
    tresult(VST3_CALL* getBinary)(void* self, AttrID id, const void** data, uint32* sizeInBytes);
};
VST3_INTERFACE(IAttributeList);

// The context that a plug-in receives in initialize is queried for this. Here createInstance runs
// the other way from the factory's: the plug-in asks the host for an object, such as a message.
// The name again goes to a String128.
struct IHostApplicationVtbl {
    VST3_FUNKNOWN_SLOTS;
    tresult(VST3_CALL* getName)(void* self, char16* name);
    tresult(VST3_CALL* createInstance)(void* self, char* cid, char* iid, void** obj);
};
VST3_INTERFACE(IHostApplication);

struct IPlugInterfaceSupportVtbl {
    VST3_FUNKNOWN_SLOTS;
    // Answers with a result code, so yes is 0. Used directly as a condition, it would read the
    // wrong way round.
    tresult(VST3_CALL* isPlugInterfaceSupported)(void* self, const char* iid);
};
VST3_INTERFACE(IPlugInterfaceSupport);

// The editor window. The usual path is to ask isPlatformTypeSupported, hand over the frame with
// setFrame, read getSize and then call attached, with removed as its counterpart before the parent
// window goes away.
struct IPlugViewVtbl {
    VST3_FUNKNOWN_SLOTS;
    tresult(VST3_CALL* isPlatformTypeSupported)(void* self, FIDString type);
    // The parent is an HWND or an X11 window id carried in the pointer, as type says. In the X11
    // case it is a number and must not be dereferenced.
    tresult(VST3_CALL* attached)(void* self, void* parent, FIDString type);
    tresult(VST3_CALL* removed)(void* self);
    tresult(VST3_CALL* onWheel)(void* self, float distance);
    tresult(VST3_CALL* onKeyDown)(void* self, char16 key, int16 keyCode, int16 modifiers);
    tresult(VST3_CALL* onKeyUp)(void* self, char16 key, int16 keyCode, int16 modifiers);
    tresult(VST3_CALL* getSize)(void* self, ViewRect* size);
    tresult(VST3_CALL* onSize)(void* self, ViewRect* newSize);
    tresult(VST3_CALL* onFocus)(void* self, TBool state);
    tresult(VST3_CALL* setFrame)(void* self, IPlugFrame* frame);
    // A question answered with a tresult: kResultTrue, which is 0, means the view can be resized
    // and kResultFalse means it cannot.
    tresult(VST3_CALL* canResize)(void* self);
    // May change the rectangle in place, so the caller has to read it again after the call and use
    // the adjusted size.
    tresult(VST3_CALL* checkSizeConstraint)(void* self, ViewRect* rect);
};
VST3_INTERFACE(IPlugView);

// The host's side of the window. The view asks through resizeView, and the host answers by calling
// onSize on the same view, so that function can be entered while this call is still running.
struct IPlugFrameVtbl {
    VST3_FUNKNOWN_SLOTS;
    tresult(VST3_CALL* resizeView)(void* self, IPlugView* view, ViewRect* newSize);
};
VST3_INTERFACE(IPlugFrame);

// A scale of 1 is the normal size and 2 doubles it. It is queried from the view, and a view
// without it is simply not told the scale.
struct IPlugViewContentScaleSupportVtbl {
    VST3_FUNKNOWN_SLOTS;
    tresult(VST3_CALL* setContentScaleFactor)(void* self, float factor);
};
VST3_INTERFACE(IPlugViewContentScaleSupport);

// Linux: the host's run loop, the editor's only idle on the user-interface thread.
struct IRunLoopVtbl {
    // Four functions in two pairs: handlers for file descriptors and timers. A handler has to be
    // taken off before it is destroyed, or the loop would call into freed memory.
    VST3_FUNKNOWN_SLOTS;
    tresult(VST3_CALL* registerEventHandler)(void* self, IEventHandler* handler, FileDescriptor fd);
    tresult(VST3_CALL* unregisterEventHandler)(void* self, IEventHandler* handler);
    // The interval is in milliseconds in an unsigned 64-bit number. Taking the timer off needs the
    // same handler pointer, since no separate timer id is returned.
    tresult(VST3_CALL* registerTimer)(void* self, ITimerHandler* handler,
                                      TimerInterval milliseconds);
    tresult(VST3_CALL* unregisterTimer)(void* self, ITimerHandler* handler);
};
VST3_INTERFACE(IRunLoop);

// The descriptor is passed along, so one handler can serve several of them and tell them apart.
struct IEventHandlerVtbl {
    VST3_FUNKNOWN_SLOTS;
    void(VST3_CALL* onFDIsSet)(void* self, FileDescriptor fd);
};
VST3_INTERFACE(IEventHandler);

// onTimer has no argument beyond the object, so a handler registered for two timers could not tell
// which one fired.
struct ITimerHandlerVtbl {
    VST3_FUNKNOWN_SLOTS;
    void(VST3_CALL* onTimer)(void* self);
};
VST3_INTERFACE(ITimerHandler);

// Describes the tree of units and their program lists. Units and lists are enumerated by index,
// but the later calls take the id found in the record, and the two numbers need not agree.
struct IUnitInfoVtbl {
    VST3_FUNKNOWN_SLOTS;
    int32(VST3_CALL* getUnitCount)(void* self);
    tresult(VST3_CALL* getUnitInfo)(void* self, int32 unitIndex, UnitInfo* info);
    int32(VST3_CALL* getProgramListCount)(void* self);
    tresult(VST3_CALL* getProgramListInfo)(void* self, int32 listIndex, ProgramListInfo* info);
    tresult(VST3_CALL* getProgramName)(void* self, ProgramListID listId, int32 programIndex,
                                       char16* name);
    tresult(VST3_CALL* getProgramInfo)(void* self, ProgramListID listId, int32 programIndex,
                                       CString attributeId, char16* attributeValue);
    // Another question with a result code: kResultTrue is 0.
    tresult(VST3_CALL* hasProgramPitchNames)(void* self, ProgramListID listId, int32 programIndex);
    tresult(VST3_CALL* getProgramPitchName)(void* self, ProgramListID listId, int32 programIndex,
                                            int16 midiPitch, char16* name);
    UnitID(VST3_CALL* getSelectedUnit)(void* self);
    tresult(VST3_CALL* selectUnit)(void* self, UnitID unitId);
    tresult(VST3_CALL* getUnitByBus)(void* self, MediaType type, BusDirection dir, int32 busIndex,
                                     int32 channel, UnitID* unitId);
    // The first number is either a list id or a unit id, which the type cannot show, as both are
    // int32.
    tresult(VST3_CALL* setUnitProgramData)(void* self, int32 listOrUnitId, int32 programIndex,
                                           IBStream* data);
};
VST3_INTERFACE(IUnitInfo);

// The host's counterpart to IUnitInfo: through it the plug-in reports a changed selection or
// program list, so that the host can ask for the data again.
struct IUnitHandlerVtbl {
    VST3_FUNKNOWN_SLOTS;
    tresult(VST3_CALL* notifyUnitSelection)(void* self, UnitID unitId);
    tresult(VST3_CALL* notifyProgramListChange)(void* self, ProgramListID listId,
                                                int32 programIndex);
};
VST3_INTERFACE(IUnitHandler);

#undef VST3_INTERFACE
#undef VST3_PLUGIN_FACTORY_SLOTS
#undef VST3_PLUGIN_BASE_SLOTS
#undef VST3_FUNKNOWN_SLOTS

// The module's exports. Linux: ModuleEntry (with the dlopen handle) before
// anything, ModuleExit before dlclose, both counted. Windows: InitDll and
// ExitDll around the use, optional for a host.
extern "C" {
using GetFactoryProc = IPluginFactory*(VST3_CALL*)();
using ModuleEntryProc = bool (*)(void* sharedLibraryHandle);
using ModuleExitProc = bool (*)();
using InitDllProc = bool (*)();
using ExitDllProc = bool (*)();
}

// The binary's folder inside a bundle and its file name's ending.
#ifdef _WIN32
inline constexpr const char* kBundleArchFolder = "x86_64-win";
// The dot is part of the suffix, so a file name is formed by joining the base name and this
// without adding one.
inline constexpr const char* kBinarySuffix = ".vst3";
#else
// A bundle is laid out differently for each system, and folder and suffix must be taken from the
// same branch.
inline constexpr const char* kBundleArchFolder = "x86_64-linux";
inline constexpr const char* kBinarySuffix = ".so";
#endif

// ---------------------------------------------------------------------------
// Layout checks (x86-64; Linux and Windows agree)

static_assert(sizeof(Uid) == 16 && sizeof(char16) == 2 && sizeof(TBool) == 1);
// The records below depend on these widths. A platform with other sizes stops here with a short
// message instead of failing in many offsets.
static_assert(sizeof(int32) == 4 && sizeof(int64) == 8 && sizeof(ParamValue) == 8);

#if defined(__x86_64__) || defined(_M_X64)
// The guard limits the numbers to 64-bit x86, since pointers of another size would move the fields
// behind them. Checking offsets as well as the size catches two swapped fields of equal width,
// which leave the size unchanged.
static_assert(sizeof(PFactoryInfo) == 452 && alignof(PFactoryInfo) == 4);
static_assert(offsetof(PFactoryInfo, url) == 64 && offsetof(PFactoryInfo, email) == 320 &&
              offsetof(PFactoryInfo, flags) == 448);
static_assert(sizeof(PClassInfo) == 116 && offsetof(PClassInfo, cardinality) == 16 &&
              offsetof(PClassInfo, category) == 20 && offsetof(PClassInfo, name) == 52);
static_assert(sizeof(PClassInfo2) == 440 && offsetof(PClassInfo2, classFlags) == 116 &&
              offsetof(PClassInfo2, subCategories) == 120 && offsetof(PClassInfo2, vendor) == 248 &&
              offsetof(PClassInfo2, version) == 312 && offsetof(PClassInfo2, sdkVersion) == 376);
static_assert(sizeof(PClassInfoW) == 696 && offsetof(PClassInfoW, name) == 52 &&
              offsetof(PClassInfoW, classFlags) == 180 &&
              offsetof(PClassInfoW, subCategories) == 184 && offsetof(PClassInfoW, vendor) == 312 &&
              offsetof(PClassInfoW, version) == 440 && offsetof(PClassInfoW, sdkVersion) == 568);
// An alignment of 4 confirms that no 8-byte member has slipped in; the String128 needs just 2.
static_assert(sizeof(BusInfo) == 276 && alignof(BusInfo) == 4);
static_assert(offsetof(BusInfo, direction) == 4 && offsetof(BusInfo, channelCount) == 8 &&
              offsetof(BusInfo, name) == 12 && offsetof(BusInfo, busType) == 268 &&
              offsetof(BusInfo, flags) == 272);
static_assert(sizeof(RoutingInfo) == 12 && offsetof(RoutingInfo, busIndex) == 4 &&
              offsetof(RoutingInfo, channel) == 8);
static_assert(sizeof(ProcessSetup) == 24 && alignof(ProcessSetup) == 8);
static_assert(offsetof(ProcessSetup, symbolicSampleSize) == 4 &&
              offsetof(ProcessSetup, maxSamplesPerBlock) == 8 &&
              offsetof(ProcessSetup, sampleRate) == 16);
static_assert(sizeof(AudioBusBuffers) == 24 && offsetof(AudioBusBuffers, silenceFlags) == 8 &&
              offsetof(AudioBusBuffers, channelBuffers32) == 16 &&
              offsetof(AudioBusBuffers, channelBuffers64) == 16);
// Checks that the gap after the five counts stays at 4 bytes, so the first pointer is at 24, and
// that seven pointers of 8 bytes end at 80.
static_assert(sizeof(ProcessData) == 80 && alignof(ProcessData) == 8);
static_assert(offsetof(ProcessData, symbolicSampleSize) == 4 &&
              offsetof(ProcessData, numSamples) == 8 && offsetof(ProcessData, numInputs) == 12 &&
              offsetof(ProcessData, numOutputs) == 16 && offsetof(ProcessData, inputs) == 24 &&
              offsetof(ProcessData, outputs) == 32 &&
              offsetof(ProcessData, inputParameterChanges) == 40 &&
              offsetof(ProcessData, outputParameterChanges) == 48 &&
              offsetof(ProcessData, inputEvents) == 56 &&
              offsetof(ProcessData, outputEvents) == 64 &&
              offsetof(ProcessData, processContext) == 72);
static_assert(sizeof(FrameRate) == 8 && alignof(FrameRate) == 4 && offsetof(FrameRate, flags) == 4);
static_assert(sizeof(Chord) == 4 && alignof(Chord) == 2 && offsetof(Chord, rootNote) == 1 &&
              offsetof(Chord, chordMask) == 2);
// 108 bytes are used up to the end of samplesToNextClock; the alignment of 8 rounds that to 112.
static_assert(sizeof(ProcessContext) == 112 && alignof(ProcessContext) == 8);
static_assert(offsetof(ProcessContext, sampleRate) == 8 &&
              offsetof(ProcessContext, projectTimeSamples) == 16 &&
              offsetof(ProcessContext, systemTime) == 24 &&
              offsetof(ProcessContext, continousTimeSamples) == 32 &&
              offsetof(ProcessContext, projectTimeMusic) == 40 &&
              offsetof(ProcessContext, barPositionMusic) == 48 &&
              offsetof(ProcessContext, cycleStartMusic) == 56 &&
              offsetof(ProcessContext, cycleEndMusic) == 64 &&
              offsetof(ProcessContext, tempo) == 72 &&
              offsetof(ProcessContext, timeSigNumerator) == 80 &&
              offsetof(ProcessContext, timeSigDenominator) == 84 &&
              offsetof(ProcessContext, chord) == 88 &&
              offsetof(ProcessContext, smpteOffsetSubframes) == 92 &&
              offsetof(ProcessContext, frameRate) == 96 &&
              offsetof(ProcessContext, samplesToNextClock) == 104);
static_assert(sizeof(NoteOnEvent) == 20 && alignof(NoteOnEvent) == 4);
static_assert(offsetof(NoteOnEvent, pitch) == 2 && offsetof(NoteOnEvent, tuning) == 4 &&
              offsetof(NoteOnEvent, velocity) == 8 && offsetof(NoteOnEvent, length) == 12 &&
              offsetof(NoteOnEvent, noteId) == 16);
static_assert(sizeof(NoteOffEvent) == 16 && offsetof(NoteOffEvent, pitch) == 2 &&
              offsetof(NoteOffEvent, velocity) == 4 && offsetof(NoteOffEvent, noteId) == 8 &&
              offsetof(NoteOffEvent, tuning) == 12);
static_assert(sizeof(DataEvent) == 16 && alignof(DataEvent) == 8 &&
              offsetof(DataEvent, type) == 4 && offsetof(DataEvent, bytes) == 8);
static_assert(sizeof(PolyPressureEvent) == 12 && offsetof(PolyPressureEvent, pressure) == 4 &&
              offsetof(PolyPressureEvent, noteId) == 8);
static_assert(sizeof(NoteExpressionValueEvent) == 16 &&
              offsetof(NoteExpressionValueEvent, noteId) == 4 &&
              offsetof(NoteExpressionValueEvent, value) == 8);
static_assert(sizeof(NoteExpressionTextEvent) == 24 &&
              offsetof(NoteExpressionTextEvent, textLen) == 8 &&
              offsetof(NoteExpressionTextEvent, text) == 16);
static_assert(sizeof(ChordEvent) == 16 && offsetof(ChordEvent, bassNote) == 2 &&
              offsetof(ChordEvent, mask) == 4 && offsetof(ChordEvent, textLen) == 6 &&
              offsetof(ChordEvent, text) == 8);
static_assert(sizeof(ScaleEvent) == 16 && offsetof(ScaleEvent, mask) == 2 &&
              offsetof(ScaleEvent, textLen) == 4 && offsetof(ScaleEvent, text) == 8);
static_assert(sizeof(LegacyMIDICCOutEvent) == 4 && alignof(LegacyMIDICCOutEvent) == 1 &&
              offsetof(LegacyMIDICCOutEvent, channel) == 1 &&
              offsetof(LegacyMIDICCOutEvent, value) == 2 &&
              offsetof(LegacyMIDICCOutEvent, value2) == 3);
// 24 bytes of header and 24 of payload. The offsets that follow pin each union member to 24, so
// the start does not depend on the event type.
static_assert(sizeof(Event) == 48 && alignof(Event) == 8);
static_assert(offsetof(Event, sampleOffset) == 4 && offsetof(Event, ppqPosition) == 8 &&
              offsetof(Event, flags) == 16 && offsetof(Event, type) == 18 &&
              offsetof(Event, noteOn) == 24 && offsetof(Event, noteOff) == 24 &&
              offsetof(Event, data) == 24 && offsetof(Event, polyPressure) == 24 &&
              offsetof(Event, noteExpressionValue) == 24 &&
              offsetof(Event, noteExpressionText) == 24 && offsetof(Event, chord) == 24 &&
              offsetof(Event, scale) == 24 && offsetof(Event, midiCCOut) == 24);
// 4 for the id and three texts of 256 bytes give 772; stepCount then brings the double to 776, a
// multiple of 8, without padding.
static_assert(sizeof(ParameterInfo) == 792 && alignof(ParameterInfo) == 8);
static_assert(offsetof(ParameterInfo, title) == 4 && offsetof(ParameterInfo, shortTitle) == 260 &&
              offsetof(ParameterInfo, units) == 516 && offsetof(ParameterInfo, stepCount) == 772 &&
              offsetof(ParameterInfo, defaultNormalizedValue) == 776 &&
              offsetof(ParameterInfo, unitId) == 784 && offsetof(ParameterInfo, flags) == 788);
static_assert(sizeof(ViewRect) == 16 && offsetof(ViewRect, top) == 4 &&
              offsetof(ViewRect, right) == 8 && offsetof(ViewRect, bottom) == 12);
static_assert(sizeof(UnitInfo) == 268 && offsetof(UnitInfo, parentUnitId) == 4 &&
              offsetof(UnitInfo, name) == 8 && offsetof(UnitInfo, programListId) == 264);
static_assert(sizeof(ProgramListInfo) == 264 && offsetof(ProgramListInfo, name) == 4 &&
              offsetof(ProgramListInfo, programCount) == 260);

// Each table's length and the slot of its last function.
#define VST3_SLOTS(Vtbl, last, count)                        \
    static_assert(sizeof(Vtbl) == (count) * sizeof(void*) && \
                  offsetof(Vtbl, last) == ((count)-1) * sizeof(void*))
// The table must be 3 * 8 = 24 bytes long with release at byte 16. The length catches an added or
// lost function and the offset a changed end, but two functions swapped in the middle would pass;
// that is what the slot checks further down are for.
VST3_SLOTS(FUnknownVtbl, release, 3);
VST3_SLOTS(IPluginBaseVtbl, terminate, 5);
VST3_SLOTS(IPluginFactoryVtbl, createInstance, 7);
VST3_SLOTS(IPluginFactory2Vtbl, getClassInfo2, 8);
VST3_SLOTS(IPluginFactory3Vtbl, setHostContext, 10);
VST3_SLOTS(IComponentVtbl, getState, 14);
VST3_SLOTS(IAudioProcessorVtbl, getTailSamples, 11);
VST3_SLOTS(IProcessContextRequirementsVtbl, getProcessContextRequirements, 4);
VST3_SLOTS(IAudioPresentationLatencyVtbl, setAudioPresentationLatencySamples, 4);
VST3_SLOTS(IParameterChangesVtbl, addParameterData, 6);
VST3_SLOTS(IParamValueQueueVtbl, addPoint, 7);
VST3_SLOTS(IEventListVtbl, addEvent, 6);
VST3_SLOTS(IBStreamVtbl, tell, 7);
VST3_SLOTS(ISizeableStreamVtbl, setStreamSize, 5);
// 18 entries: the five of the plug-in base and thirteen of its own.
VST3_SLOTS(IEditControllerVtbl, createView, 18);
VST3_SLOTS(IEditController2Vtbl, openAboutBox, 6);
VST3_SLOTS(IMidiMappingVtbl, getMidiControllerAssignment, 4);
VST3_SLOTS(IEditControllerHostEditingVtbl, endEditFromHost, 5);
VST3_SLOTS(IComponentHandlerVtbl, restartComponent, 7);
VST3_SLOTS(IComponentHandler2Vtbl, finishGroupEdit, 7);
VST3_SLOTS(IConnectionPointVtbl, notify, 6);
VST3_SLOTS(IMessageVtbl, getAttributes, 6);
VST3_SLOTS(IAttributeListVtbl, getBinary, 11);
VST3_SLOTS(IHostApplicationVtbl, createInstance, 5);
VST3_SLOTS(IPlugInterfaceSupportVtbl, isPlugInterfaceSupported, 4);
VST3_SLOTS(IPlugViewVtbl, checkSizeConstraint, 15);
VST3_SLOTS(IPlugFrameVtbl, resizeView, 4);
VST3_SLOTS(IPlugViewContentScaleSupportVtbl, setContentScaleFactor, 4);
VST3_SLOTS(IRunLoopVtbl, unregisterTimer, 7);
VST3_SLOTS(IEventHandlerVtbl, onFDIsSet, 4);
VST3_SLOTS(ITimerHandlerVtbl, onTimer, 4);
VST3_SLOTS(IUnitInfoVtbl, setUnitProgramData, 15);
VST3_SLOTS(IUnitHandlerVtbl, notifyProgramListChange, 5);
// Every function's slot, as the facts of the interface number them.
#define VST3_SLOT(Vtbl, function, slot) \
    static_assert(offsetof(Vtbl, function) == (slot) * sizeof(void*))
// A slot is turned into a byte offset by the pointer size, so slot 2 is byte 16. Callers compiled
// elsewhere use just these offsets, so a wrong one would not fail to link; it would call another
// function with unsuitable arguments.
VST3_SLOT(FUnknownVtbl, queryInterface, 0);
VST3_SLOT(FUnknownVtbl, addRef, 1);
VST3_SLOT(FUnknownVtbl, release, 2);
VST3_SLOT(IPluginBaseVtbl, queryInterface, 0);
VST3_SLOT(IPluginBaseVtbl, addRef, 1);
VST3_SLOT(IPluginBaseVtbl, release, 2);
VST3_SLOT(IPluginBaseVtbl, initialize, 3);
VST3_SLOT(IPluginBaseVtbl, terminate, 4);
VST3_SLOT(IPluginFactoryVtbl, queryInterface, 0);
VST3_SLOT(IPluginFactoryVtbl, addRef, 1);
VST3_SLOT(IPluginFactoryVtbl, release, 2);
VST3_SLOT(IPluginFactoryVtbl, getFactoryInfo, 3);
VST3_SLOT(IPluginFactoryVtbl, countClasses, 4);
VST3_SLOT(IPluginFactoryVtbl, getClassInfo, 5);
VST3_SLOT(IPluginFactoryVtbl, createInstance, 6);
// Slots 0 to 6 are checked again with the same numbers as for the first factory, which proves that
// the longer table can stand in for the shorter.
VST3_SLOT(IPluginFactory2Vtbl, queryInterface, 0);
VST3_SLOT(IPluginFactory2Vtbl, addRef, 1);
VST3_SLOT(IPluginFactory2Vtbl, release, 2);
VST3_SLOT(IPluginFactory2Vtbl, getFactoryInfo, 3);
VST3_SLOT(IPluginFactory2Vtbl, countClasses, 4);
VST3_SLOT(IPluginFactory2Vtbl, getClassInfo, 5);
VST3_SLOT(IPluginFactory2Vtbl, createInstance, 6);
VST3_SLOT(IPluginFactory2Vtbl, getClassInfo2, 7);
VST3_SLOT(IPluginFactory3Vtbl, queryInterface, 0);
VST3_SLOT(IPluginFactory3Vtbl, addRef, 1);
VST3_SLOT(IPluginFactory3Vtbl, release, 2);
VST3_SLOT(IPluginFactory3Vtbl, getFactoryInfo, 3);
VST3_SLOT(IPluginFactory3Vtbl, countClasses, 4);
VST3_SLOT(IPluginFactory3Vtbl, getClassInfo, 5);
VST3_SLOT(IPluginFactory3Vtbl, createInstance, 6);
// Has to be 7, as in IPluginFactory2Vtbl; a new function may be put after the old ones but not
// between them.
VST3_SLOT(IPluginFactory3Vtbl, getClassInfo2, 7);
VST3_SLOT(IPluginFactory3Vtbl, getClassInfoUnicode, 8);
VST3_SLOT(IPluginFactory3Vtbl, setHostContext, 9);
VST3_SLOT(IComponentVtbl, queryInterface, 0);
VST3_SLOT(IComponentVtbl, addRef, 1);
VST3_SLOT(IComponentVtbl, release, 2);
VST3_SLOT(IComponentVtbl, initialize, 3);
VST3_SLOT(IComponentVtbl, terminate, 4);
// The first slot after the shared base. IEditControllerVtbl has setComponentState in the same
// place, so the two tables part here.
VST3_SLOT(IComponentVtbl, getControllerClassId, 5);
VST3_SLOT(IComponentVtbl, setIoMode, 6);
VST3_SLOT(IComponentVtbl, getBusCount, 7);
VST3_SLOT(IComponentVtbl, getBusInfo, 8);
VST3_SLOT(IComponentVtbl, getRoutingInfo, 9);
VST3_SLOT(IComponentVtbl, activateBus, 10);
VST3_SLOT(IComponentVtbl, setActive, 11);
VST3_SLOT(IComponentVtbl, setState, 12);
VST3_SLOT(IComponentVtbl, getState, 13);
VST3_SLOT(IAudioProcessorVtbl, queryInterface, 0);
VST3_SLOT(IAudioProcessorVtbl, addRef, 1);
VST3_SLOT(IAudioProcessorVtbl, release, 2);
// Slot 3, where the component's table has initialize: this shows that the processor is a separate
// interface and not a continuation of the component.
VST3_SLOT(IAudioProcessorVtbl, setBusArrangements, 3);
VST3_SLOT(IAudioProcessorVtbl, getBusArrangement, 4);
VST3_SLOT(IAudioProcessorVtbl, canProcessSampleSize, 5);
VST3_SLOT(IAudioProcessorVtbl, getLatencySamples, 6);
VST3_SLOT(IAudioProcessorVtbl, setupProcessing, 7);
VST3_SLOT(IAudioProcessorVtbl, setProcessing, 8);
// Byte 72 of the table, the entry used for each block of audio.
VST3_SLOT(IAudioProcessorVtbl, process, 9);
VST3_SLOT(IAudioProcessorVtbl, getTailSamples, 10);
VST3_SLOT(IProcessContextRequirementsVtbl, queryInterface, 0);
VST3_SLOT(IProcessContextRequirementsVtbl, addRef, 1);
VST3_SLOT(IProcessContextRequirementsVtbl, release, 2);
VST3_SLOT(IProcessContextRequirementsVtbl, getProcessContextRequirements, 3);
VST3_SLOT(IAudioPresentationLatencyVtbl, queryInterface, 0);
VST3_SLOT(IAudioPresentationLatencyVtbl, addRef, 1);
VST3_SLOT(IAudioPresentationLatencyVtbl, release, 2);
VST3_SLOT(IAudioPresentationLatencyVtbl, setAudioPresentationLatencySamples, 3);
VST3_SLOT(IParameterChangesVtbl, queryInterface, 0);
VST3_SLOT(IParameterChangesVtbl, addRef, 1);
VST3_SLOT(IParameterChangesVtbl, release, 2);
VST3_SLOT(IParameterChangesVtbl, getParameterCount, 3);
VST3_SLOT(IParameterChangesVtbl, getParameterData, 4);
VST3_SLOT(IParameterChangesVtbl, addParameterData, 5);
VST3_SLOT(IParamValueQueueVtbl, queryInterface, 0);
VST3_SLOT(IParamValueQueueVtbl, addRef, 1);
VST3_SLOT(IParamValueQueueVtbl, release, 2);
VST3_SLOT(IParamValueQueueVtbl, getParameterId, 3);
VST3_SLOT(IParamValueQueueVtbl, getPointCount, 4);
VST3_SLOT(IParamValueQueueVtbl, getPoint, 5);
VST3_SLOT(IParamValueQueueVtbl, addPoint, 6);
VST3_SLOT(IEventListVtbl, queryInterface, 0);
VST3_SLOT(IEventListVtbl, addRef, 1);
VST3_SLOT(IEventListVtbl, release, 2);
VST3_SLOT(IEventListVtbl, getEventCount, 3);
VST3_SLOT(IEventListVtbl, getEvent, 4);
VST3_SLOT(IEventListVtbl, addEvent, 5);
VST3_SLOT(IBStreamVtbl, queryInterface, 0);
VST3_SLOT(IBStreamVtbl, addRef, 1);
VST3_SLOT(IBStreamVtbl, release, 2);
VST3_SLOT(IBStreamVtbl, read, 3);
VST3_SLOT(IBStreamVtbl, write, 4);
VST3_SLOT(IBStreamVtbl, seek, 5);
VST3_SLOT(IBStreamVtbl, tell, 6);
VST3_SLOT(IEditControllerVtbl, queryInterface, 0);
VST3_SLOT(IEditControllerVtbl, addRef, 1);
VST3_SLOT(IEditControllerVtbl, release, 2);
VST3_SLOT(IEditControllerVtbl, initialize, 3);
VST3_SLOT(IEditControllerVtbl, terminate, 4);
VST3_SLOT(IEditControllerVtbl, setComponentState, 5);
// setState is 6 and getState 7 here, whereas the component has them at 12 and 13. Shared state
// code must go through the right table type.
VST3_SLOT(IEditControllerVtbl, setState, 6);
VST3_SLOT(IEditControllerVtbl, getState, 7);
VST3_SLOT(IEditControllerVtbl, getParameterCount, 8);
VST3_SLOT(IEditControllerVtbl, getParameterInfo, 9);
VST3_SLOT(IEditControllerVtbl, getParamStringByValue, 10);
VST3_SLOT(IEditControllerVtbl, getParamValueByString, 11);
VST3_SLOT(IEditControllerVtbl, normalizedParamToPlain, 12);
VST3_SLOT(IEditControllerVtbl, plainParamToNormalized, 13);
VST3_SLOT(IEditControllerVtbl, getParamNormalized, 14);
VST3_SLOT(IEditControllerVtbl, setParamNormalized, 15);
VST3_SLOT(IEditControllerVtbl, setComponentHandler, 16);
VST3_SLOT(IEditControllerVtbl, createView, 17);
VST3_SLOT(IEditController2Vtbl, queryInterface, 0);
VST3_SLOT(IEditController2Vtbl, addRef, 1);
VST3_SLOT(IEditController2Vtbl, release, 2);
VST3_SLOT(IEditController2Vtbl, setKnobMode, 3);
VST3_SLOT(IEditController2Vtbl, openHelp, 4);
VST3_SLOT(IEditController2Vtbl, openAboutBox, 5);
VST3_SLOT(IMidiMappingVtbl, queryInterface, 0);
VST3_SLOT(IMidiMappingVtbl, addRef, 1);
VST3_SLOT(IMidiMappingVtbl, release, 2);
VST3_SLOT(IMidiMappingVtbl, getMidiControllerAssignment, 3);
VST3_SLOT(IEditControllerHostEditingVtbl, queryInterface, 0);
VST3_SLOT(IEditControllerHostEditingVtbl, addRef, 1);
VST3_SLOT(IEditControllerHostEditingVtbl, release, 2);
VST3_SLOT(IEditControllerHostEditingVtbl, beginEditFromHost, 3);
VST3_SLOT(IEditControllerHostEditingVtbl, endEditFromHost, 4);
VST3_SLOT(IComponentHandlerVtbl, queryInterface, 0);
VST3_SLOT(IComponentHandlerVtbl, addRef, 1);
VST3_SLOT(IComponentHandlerVtbl, release, 2);
// The order is begin, perform, end, which is also the order in which the calls are made for one
// gesture.
VST3_SLOT(IComponentHandlerVtbl, beginEdit, 3);
VST3_SLOT(IComponentHandlerVtbl, performEdit, 4);
VST3_SLOT(IComponentHandlerVtbl, endEdit, 5);
VST3_SLOT(IComponentHandlerVtbl, restartComponent, 6);
VST3_SLOT(IConnectionPointVtbl, queryInterface, 0);
VST3_SLOT(IConnectionPointVtbl, addRef, 1);
VST3_SLOT(IConnectionPointVtbl, release, 2);
VST3_SLOT(IConnectionPointVtbl, connect, 3);
VST3_SLOT(IConnectionPointVtbl, disconnect, 4);
VST3_SLOT(IConnectionPointVtbl, notify, 5);
VST3_SLOT(IMessageVtbl, queryInterface, 0);
VST3_SLOT(IMessageVtbl, addRef, 1);
VST3_SLOT(IMessageVtbl, release, 2);
VST3_SLOT(IMessageVtbl, getMessageID, 3);
VST3_SLOT(IMessageVtbl, setMessageID, 4);
VST3_SLOT(IMessageVtbl, getAttributes, 5);
VST3_SLOT(IAttributeListVtbl, queryInterface, 0);
VST3_SLOT(IAttributeListVtbl, addRef, 1);
VST3_SLOT(IAttributeListVtbl, release, 2);
// Each kind of value has its set function at an odd slot and its get function right after it, from
// 3 to 10.
VST3_SLOT(IAttributeListVtbl, setInt, 3);
VST3_SLOT(IAttributeListVtbl, getInt, 4);
VST3_SLOT(IAttributeListVtbl, setFloat, 5);
VST3_SLOT(IAttributeListVtbl, getFloat, 6);
VST3_SLOT(IAttributeListVtbl, setString, 7);
VST3_SLOT(IAttributeListVtbl, getString, 8);
VST3_SLOT(IAttributeListVtbl, setBinary, 9);
VST3_SLOT(IAttributeListVtbl, getBinary, 10);
VST3_SLOT(IHostApplicationVtbl, queryInterface, 0);
VST3_SLOT(IHostApplicationVtbl, addRef, 1);
VST3_SLOT(IHostApplicationVtbl, release, 2);
VST3_SLOT(IHostApplicationVtbl, getName, 3);
VST3_SLOT(IHostApplicationVtbl, createInstance, 4);
VST3_SLOT(IPlugViewVtbl, queryInterface, 0);
VST3_SLOT(IPlugViewVtbl, addRef, 1);
VST3_SLOT(IPlugViewVtbl, release, 2);
VST3_SLOT(IPlugViewVtbl, isPlatformTypeSupported, 3);
// attached and removed are neighbours at 4 and 5 and differ in their arguments, so exchanging them
// would give one a parent it does not expect and the other none.
VST3_SLOT(IPlugViewVtbl, attached, 4);
VST3_SLOT(IPlugViewVtbl, removed, 5);
VST3_SLOT(IPlugViewVtbl, onWheel, 6);
VST3_SLOT(IPlugViewVtbl, onKeyDown, 7);
VST3_SLOT(IPlugViewVtbl, onKeyUp, 8);
VST3_SLOT(IPlugViewVtbl, getSize, 9);
VST3_SLOT(IPlugViewVtbl, onSize, 10);
VST3_SLOT(IPlugViewVtbl, onFocus, 11);
VST3_SLOT(IPlugViewVtbl, setFrame, 12);
VST3_SLOT(IPlugViewVtbl, canResize, 13);
VST3_SLOT(IPlugViewVtbl, checkSizeConstraint, 14);
VST3_SLOT(IPlugFrameVtbl, queryInterface, 0);
VST3_SLOT(IPlugFrameVtbl, addRef, 1);
VST3_SLOT(IPlugFrameVtbl, release, 2);
VST3_SLOT(IPlugFrameVtbl, resizeView, 3);
VST3_SLOT(IPlugViewContentScaleSupportVtbl, queryInterface, 0);
VST3_SLOT(IPlugViewContentScaleSupportVtbl, addRef, 1);
VST3_SLOT(IPlugViewContentScaleSupportVtbl, release, 2);
VST3_SLOT(IPlugViewContentScaleSupportVtbl, setContentScaleFactor, 3);
VST3_SLOT(IRunLoopVtbl, queryInterface, 0);
VST3_SLOT(IRunLoopVtbl, addRef, 1);
VST3_SLOT(IRunLoopVtbl, release, 2);
// Registration and removal alternate: 3 and 4 for descriptors, 5 and 6 for timers.
VST3_SLOT(IRunLoopVtbl, registerEventHandler, 3);
VST3_SLOT(IRunLoopVtbl, unregisterEventHandler, 4);
VST3_SLOT(IRunLoopVtbl, registerTimer, 5);
VST3_SLOT(IRunLoopVtbl, unregisterTimer, 6);
VST3_SLOT(IEventHandlerVtbl, queryInterface, 0);
VST3_SLOT(IEventHandlerVtbl, addRef, 1);
VST3_SLOT(IEventHandlerVtbl, release, 2);
VST3_SLOT(IEventHandlerVtbl, onFDIsSet, 3);
VST3_SLOT(ITimerHandlerVtbl, queryInterface, 0);
VST3_SLOT(ITimerHandlerVtbl, addRef, 1);
VST3_SLOT(ITimerHandlerVtbl, release, 2);
VST3_SLOT(ITimerHandlerVtbl, onTimer, 3);
VST3_SLOT(IUnitInfoVtbl, queryInterface, 0);
VST3_SLOT(IUnitInfoVtbl, addRef, 1);
VST3_SLOT(IUnitInfoVtbl, release, 2);
// The functions of the interface's own run from 3 to 14, giving the 15 entries checked above.
VST3_SLOT(IUnitInfoVtbl, getUnitCount, 3);
VST3_SLOT(IUnitInfoVtbl, getUnitInfo, 4);
VST3_SLOT(IUnitInfoVtbl, getProgramListCount, 5);
VST3_SLOT(IUnitInfoVtbl, getProgramListInfo, 6);
VST3_SLOT(IUnitInfoVtbl, getProgramName, 7);
VST3_SLOT(IUnitInfoVtbl, getProgramInfo, 8);
VST3_SLOT(IUnitInfoVtbl, hasProgramPitchNames, 9);
VST3_SLOT(IUnitInfoVtbl, getProgramPitchName, 10);
VST3_SLOT(IUnitInfoVtbl, getSelectedUnit, 11);
VST3_SLOT(IUnitInfoVtbl, selectUnit, 12);
VST3_SLOT(IUnitInfoVtbl, getUnitByBus, 13);
VST3_SLOT(IUnitInfoVtbl, setUnitProgramData, 14);
#undef VST3_SLOT
#undef VST3_SLOTS
#endif

// The identifiers' bytes, as the facts give them for one interface.
#ifdef _WIN32
static_assert(kIComponentIid.bytes[0] == 0x31 && kIComponentIid.bytes[4] == char(0xD5) &&
              kIComponentIid.bytes[6] == 0x01 && kIComponentIid.bytes[8] == char(0x92));
#else
// The cast to char is needed for bytes of 0x80 and above: where char is signed, the stored byte is
// negative and would not equal the int 0xE8, which is 232. The values 0x43 and 0x02 are the same
// either way.
static_assert(kIComponentIid.bytes[0] == char(0xE8) && kIComponentIid.bytes[4] == char(0xF2) &&
              kIComponentIid.bytes[6] == 0x43 && kIComponentIid.bytes[15] == 0x02);
#endif
// Takes the id apart again and expects the words it was written with. Words 0 and 1 go through the
// special Windows order and word 3 through the common path, so an error in makeUid or uidWord that
// the other does not mirror stops the build.
static_assert(uidWord(kIComponentIid.bytes, 0) == 0xE831FF31u &&
              uidWord(kIComponentIid.bytes, 1) == 0xF2D54301u &&
              uidWord(kIComponentIid.bytes, 3) == 0x25697802u);

}  // namespace vst3
