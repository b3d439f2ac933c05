// A session decoded from the fuzzer's bytes: dispatcher calls, parameter calls,
// event lists and blocks, each with the kinds of argument a host sends, through
// the effect record as a host holds it. The effect is closed at the end.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "fuzz/fuzz_support.h"

namespace {

using vst2::AEffect;
using vst2::intptr;

// Upper bound on the calls of one session, not counting the final close. A session ends sooner
// when the input's bytes run out.
constexpr int kMaxCalls = 32;

// Opcodes a host sends; close is sent only at the end.
constexpr vst2::int32 kOpcodes[] = {
    vst2::effOpen,
    vst2::effSetProgram,
    vst2::effGetProgram,
    vst2::effSetProgramName,
    vst2::effGetProgramName,
    vst2::effGetParamLabel,
    vst2::effGetParamDisplay,
    vst2::effGetParamName,
    vst2::effSetSampleRate,
    vst2::effSetBlockSize,
    vst2::effMainsChanged,
    vst2::effGetChunk,
    vst2::effSetChunk,
    vst2::effProcessEvents,
    vst2::effGetProgramNameIndexed,
    vst2::effCopyProgram,
    vst2::effGetInputProperties,
    vst2::effGetOutputProperties,
    vst2::effGetPlugCategory,
    vst2::effGetEffectName,
    vst2::effGetVendorString,
    vst2::effGetProductString,
    vst2::effGetVendorVersion,
    vst2::effCanDo,
    vst2::effIdle,
    vst2::effGetVstVersion,
};

// The editor's calls (rectangle, open, close, idle, keys, knob mode) belong to the
// editor's own checks, with a window system to open windows on.
bool editorCall(vst2::int32 opcode) {
    // dispatch drops these opcodes after drawing them, because its raw draw from 2 to 127 can hit
    // editor calls that kOpcodes leaves out.
    return opcode == vst2::effEditGetRect || opcode == vst2::effEditOpen ||
           opcode == vst2::effEditClose || opcode == vst2::effEditIdle ||
           opcode == vst2::effEditKeyDown || opcode == vst2::effEditKeyUp ||
           opcode == vst2::effSetEditKnobMode;
}

// A text answer goes into a buffer of exactly the size the interface gives it.
std::size_t textSize(vst2::int32 opcode) {
    // The result also picks the path in dispatch: above 0 means the effect writes text into a
    // buffer of that many bytes, 0 leaves the opcode to the switch there.
    switch (opcode) {
        case vst2::effGetProgramName:
        case vst2::effGetProgramNameIndexed:
            return vst2::kProgramNameSize;
        case vst2::effGetParamLabel:
        case vst2::effGetParamDisplay:
        case vst2::effGetParamName:
            return vst2::kParamTextSize;
        case vst2::effGetEffectName:
            return vst2::kEffectNameSize;
        case vst2::effGetVendorString:
            return vst2::kVendorStringSize;
        case vst2::effGetProductString:
            return vst2::kProductStringSize;
        default:
            return 0;
    }
}

// Four equally likely kinds of value: the usual 0 to 1, the whole finite float range, plain zero,
// and one below the usual range. A caller that needs a positive number has to check for it, as
// dispatch does for the sample rate.
float anyFloat(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0:
            return in.ConsumeFloatingPointInRange(0.0f, 1.0f);
        case 1:
            return in.ConsumeFloatingPoint<float>();
        case 2:
            return 0.0f;
        default:
            return -1.0f;
    }
}

// About half the indices fall in 0 to usual, both ends included. The rest can be any 32-bit value,
// negative ones too, so the effect's range checks are exercised.
vst2::int32 anyIndex(FuzzedDataProvider& in, int usual) {
    return in.ConsumeBool() ? in.ConsumeIntegralInRange(0, usual)
                            : in.ConsumeIntegral<vst2::int32>();
}

// The chunk bytes a host restores: a right size most of the time.
std::vector<std::uint8_t> chunkBytes(FuzzedDataProvider& in, bool preset) {
    std::size_t size = preset ? korvelin::kProgramChunkSize : korvelin::kBankChunkSize;
    // One draw in eight replaces the right size with one from 0 to 300000, so empty, short and
    // oversized chunks occur too.
    if (in.ConsumeIntegralInRange(0, 7) == 0)
        size = in.ConsumeIntegralInRange<std::size_t>(0, 300000);
    std::vector<std::uint8_t> bytes(size);
    // At most 64 drawn bytes are repeated over the whole chunk, which spares the input for later
    // calls: with a 3-byte pattern, bytes 0, 3 and 6 are equal. An empty pattern gives zeros,
    // which also avoids a modulo by zero.
    const std::string pattern = in.ConsumeRandomLengthString(64);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = pattern.empty() ? 0 : static_cast<std::uint8_t>(pattern[i % pattern.size()]);
    }
    // Restored programs name no tuning file: the file system stays out of it.
    for (std::size_t at = 0; at + sizeof(korvelin::ProgramRecord) <= size;
         at += sizeof(korvelin::ProgramRecord)) {
        // A zero first character makes the path an empty string. This has to follow the fill,
        // which would overwrite it. The loop bound admits records that lie wholly inside the
        // buffer, so the write stays in range for any size.
        bytes[at + offsetof(korvelin::ProgramRecord, tuningPath)] = 0;
    }
    return bytes;
}

void processEvents(AEffect* effect, FuzzedDataProvider& in) {
    const int count = in.ConsumeIntegralInRange(0, 24);
    // Sized once, before the loop, because the list stores pointers into it and growing it later
    // would leave them dangling. It must also live until the dispatcher call returns.
    std::vector<vst2::VstMidiEvent> midi(static_cast<std::size_t>(count));
    // The list is variable in length, so it is built in raw bytes with room for count pointers
    // beyond the struct itself: 24 events with 8-byte pointers add 192 bytes.
    std::vector<unsigned char> header(sizeof(vst2::VstEvents) + sizeof(vst2::VstEvent*) * count);
    auto* events = reinterpret_cast<vst2::VstEvents*>(header.data());
    events->numEvents = count;
    vst2::VstEvent** list = events->events;
    for (int e = 0; e < count; ++e) {
        vst2::VstMidiEvent& m = midi[static_cast<std::size_t>(e)];
        m.type = in.ConsumeIntegralInRange(0, 7) == 0 ? vst2::kEventSysEx : vst2::kEventMidi;
        m.byteSize = sizeof m;
        // The range goes from one frame before the block to 8191, past the 4096 frames that
        // processBlock sends at most, so early and late events occur as well.
        m.deltaFrames = in.ConsumeIntegralInRange(-1, 8191);
        for (char& b : m.midiData) b = static_cast<char>(in.ConsumeIntegral<std::uint8_t>());
        list[e] = reinterpret_cast<vst2::VstEvent*>(&m);
    }
    effect->dispatcher(effect, vst2::effProcessEvents, 0, 0, events, 0.0f);
}

void processBlock(AEffect* effect, FuzzedDataProvider& in) {
    // Mostly short blocks, now and then one as long as hosts send.
    const int frames = in.ConsumeIntegralInRange(0, 31) != 0 ? in.ConsumeIntegralInRange(-2, 64)
                                                             : in.ConsumeIntegralInRange(0, 4096);
    // A zero or negative frame count goes to the effect as drawn, but the buffers keep at least
    // one sample so that their pointers are valid: -2 frames gives a room of 1.
    const std::size_t room = frames > 0 ? static_cast<std::size_t>(frames) : 1;
    std::vector<float> a(room), b(room), c(room), d(room);
    const float level = anyFloat(in);
    for (std::size_t i = 0; i < room; ++i) {
        // Impulses of the drawn level stand every 97 samples, inverted on the second channel. A
        // block of 200 frames has them at 0, 97 and 194.
        a[i] = i % 97 == 0 ? level : 0.0f;
        b[i] = -a[i];
    }
    float* inputs[2] = {a.data(), b.data()};
    float* outputs[2] = {c.data(), d.data()};
    if (in.ConsumeBool()) {
        effect->processReplacing(effect, inputs, outputs, frames);
    } else {
        effect->process(effect, inputs, outputs, frames);
    }
}

void dispatch(AEffect* effect, FuzzedDataProvider& in) {
    // One draw in sixteen takes a raw number instead of a listed opcode. The range starts at 2
    // because effClose is 1: a close in mid-session would delete the effect while the loop still
    // uses it.
    const vst2::int32 opcode =
        in.ConsumeIntegralInRange(0, 15) == 0
            ? in.ConsumeIntegralInRange(2, 127)
            : kOpcodes[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kOpcodes) - 1)];
    if (editorCall(opcode)) return;
    const vst2::int32 index = anyIndex(in, 64);
    intptr value =
        in.ConsumeBool() ? in.ConsumeIntegralInRange<intptr>(-1, 64) : in.ConsumeIntegral<intptr>();
    float opt =
        in.ConsumeBool() ? in.ConsumeFloatingPointInRange(1000.0f, 768000.0f) : anyFloat(in);
    // Now and then a host passes no buffer where one belongs.
    const bool nullPointer = in.ConsumeIntegralInRange(0, 15) == 0;

    if (const std::size_t size = textSize(opcode); size > 0) {
        // The fill leaves no terminator in the buffer, so a string end found there later was
        // written by the effect. The exact size puts a longer write outside the allocation, where
        // a memory checker can notice it.
        std::vector<char> text(size, '\x7f');
        effect->dispatcher(effect, opcode, index, value, nullPointer ? nullptr : text.data(), opt);
        return;
    }
    switch (opcode) {
        case vst2::effSetProgramName:
        case vst2::effCanDo: {
            // The drawn string may contain zero bytes; read as a C string, it ends at the first of
            // them.
            const std::string text = in.ConsumeRandomLengthString(600);
            effect->dispatcher(effect, opcode, index, value,
                               nullPointer ? nullptr : const_cast<char*>(text.c_str()), opt);
            return;
        }
        case vst2::effSetSampleRate:
            if (!(opt > 0.0f)) opt = 44100.0f;  // hosts run at a positive rate
            effect->dispatcher(effect, opcode, index, value, nullptr, opt);
            return;
        case vst2::effGetChunk: {
            // Stays null when no out-pointer is passed or the effect sets none, and the copy below
            // is then skipped.
            void* data = nullptr;
            const intptr size = effect->dispatcher(effect, opcode, index, value,
                                                   nullPointer ? nullptr : &data, opt);
            // A host saves what it was given: every byte must be readable.
            if (data != nullptr && size > 0) {
                const std::vector<std::uint8_t> copy(static_cast<std::uint8_t*>(data),
                                                     static_cast<std::uint8_t*>(data) + size);
                (void)copy;
            }
            return;
        }
        case vst2::effSetChunk: {
            // The index doubles as the preset flag: nonzero asks for the size of one program, zero
            // for that of a bank.
            auto bytes = chunkBytes(in, index != 0);
            // Seven times in eight the true size is passed. Otherwise the drawn value stands if it
            // fits the buffer, since a larger one would invite a read past its end: for 200 bytes,
            // 40 stays, while 500 and -1 become 200.
            if (in.ConsumeIntegralInRange(0, 7) != 0) value = static_cast<intptr>(bytes.size());
            if (value > static_cast<intptr>(bytes.size()) || value < 0)
                value = static_cast<intptr>(bytes.size());
            effect->dispatcher(effect, opcode, index, value, nullPointer ? nullptr : bytes.data(),
                               opt);
            return;
        }
        case vst2::effProcessEvents:
            if (nullPointer) {
                effect->dispatcher(effect, opcode, index, value, nullptr, opt);
            } else {
                processEvents(effect, in);
            }
            return;
        case vst2::effGetInputProperties:
        case vst2::effGetOutputProperties: {
            vst2::VstPinProperties pin{};
            effect->dispatcher(effect, opcode, index, value, nullPointer ? nullptr : &pin, opt);
            return;
        }
        default:
            effect->dispatcher(effect, opcode, index, value, nullptr, opt);
            return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    auto owner = korvelin::fuzz::freshEffect();
    // No smart pointer owns the instance from here on, so each path through this function has to
    // reach the close at the end; an early return would leak it.
    AEffect* effect = owner.release()->getAeffect();  // effClose deletes it
    for (int call = 0; call < kMaxCalls && in.remaining_bytes() > 0; ++call) {
        // Two of the six values, 4 and 5, fall to dispatch, so it gets about a third of the calls.
        switch (in.ConsumeIntegralInRange(0, 5)) {
            case 0:
                effect->setParameter(effect, anyIndex(in, 43), anyFloat(in));
                break;
            case 1:
                (void)effect->getParameter(effect, anyIndex(in, 43));
                break;
            case 2:
                processEvents(effect, in);
                break;
            case 3:
                processBlock(effect, in);
                break;
            default:
                dispatch(effect, in);
                break;
        }
    }
    effect->dispatcher(effect, vst2::effClose, 0, 0, nullptr, 0.0f);
    return 0;
}
