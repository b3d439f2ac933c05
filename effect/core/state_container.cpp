/*
 * Turns a State into one tagged byte stream and back again. write() appends the sections in a
 * fixed order, while read() walks them by their lengths and fills a local State that replaces the
 * caller's only after the last check. Around this pair, readTuningMaps() gathers the file contents
 * to be stored, and placeMissingMaps() uses the restored ones for files that cannot be read.
 */
#include "effect/core/state_container.h"

#include <cstring>

#include "effect/tuning_files.h"

namespace korvelin::state_container {

namespace {

// The first letter goes into the lowest byte, so put32() writes the letters in reading order:
// "BANK" is 0x4B4E4142 and comes out as 42 41 4E 4B. The casts to unsigned char keep a negative
// char from spreading its sign into the upper bytes.
constexpr std::uint32_t tag(const char (&t)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(t[0])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(t[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(t[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(t[3])) << 24;
}
constexpr std::uint32_t kMagic = tag("KRVC");
constexpr std::uint32_t kBankTag = tag("BANK");
constexpr std::uint32_t kProgramTag = tag("PROG");
constexpr std::uint32_t kTuningTag = tag("TUNE");
constexpr std::uint32_t kMappingTag = tag("TKBM");
constexpr std::uint32_t kControllerTag = tag("MIDI");
constexpr std::uint32_t kClosingTag = tag("DONE");
// The first version whose states end with the closing section.
constexpr std::uint32_t kClosedVersion = 2;

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void putSection(std::vector<std::uint8_t>& out, std::uint32_t t, const void* a, std::size_t na,
                const void* b = nullptr, std::size_t nb = 0) {
    put32(out, t);
    // One length covers both parts, so a 100-byte tuning file behind its 4-byte program index is
    // stored as 104.
    put32(out, static_cast<std::uint32_t>(na + nb));
    if (na > 0) {
        const auto* pa = static_cast<const std::uint8_t*>(a);
        out.insert(out.end(), pa, pa + na);
    }
    if (nb > 0) {
        const auto* pb = static_cast<const std::uint8_t*>(b);
        out.insert(out.end(), pb, pb + nb);
    }
}

std::uint32_t get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

std::vector<std::uint8_t> write(const State& state) {
    std::vector<std::uint8_t> out;
    put32(out, kMagic);
    put32(out, kFormatVersion);
    // Precondition: the bank holds all kNumPrograms records, because kBankChunkSize bytes are
    // copied without a look at its size.
    putSection(out, kBankTag, state.bank.data(), kBankChunkSize);
    std::uint8_t program[4];
    const auto p = static_cast<std::uint32_t>(state.program);
    for (int i = 0; i < 4; ++i) program[i] = static_cast<std::uint8_t>(p >> (8 * i));
    putSection(out, kProgramTag, program, sizeof program);
    for (const TuningContents& t : state.tunings) {
        std::uint8_t index[4];
        for (int i = 0; i < 4; ++i) {
            index[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(t.program) >> (8 * i));
        }
        putSection(out, t.role == tuning_files::TuningRole::kMapping ? kMappingTag : kTuningTag,
                   index, sizeof index, t.bytes.data(), t.bytes.size());
    }
    // A table of another size is left out, and read() then leaves controllers empty, which means
    // none assigned.
    if (state.controllers.size() == kNumControllers) {
        putSection(out, kControllerTag, state.controllers.data(), kNumControllers);
    }
    putSection(out, kClosingTag, nullptr, 0);
    return out;
}

bool read(const std::uint8_t* data, std::size_t size, State* state) {
    if (data == nullptr || size < 8 || get32(data) != kMagic) return false;
    const std::uint32_t version = get32(data + 4);
    if (version == 0 || version > kFormatVersion) return false;
    State parsed;
    bool haveBank = false;
    bool haveProgram = false;
    bool tuned[kNumPrograms] = {};
    bool mapped[kNumPrograms] = {};
    bool closed = false;
    std::size_t at = 8;
    while (at < size) {
        if (closed) return false;  // nothing follows the closing section
        // The loop condition keeps at below size, so this subtraction cannot wrap.
        if (size - at < 8) return false;
        const std::uint32_t t = get32(data + at);
        const std::size_t length = get32(data + at + 4);
        at += 8;
        // Compared with what remains rather than by adding to at, so a huge length cannot overflow
        // the sum. With size 20 and a header at 8, the body starts at 16: a length of 4 fits, 5 is
        // refused.
        if (length > size - at) return false;
        const std::uint8_t* body = data + at;
        at += length;
        // In a version 1 stream this tag matches no branch and is skipped like an unknown one.
        if (t == kClosingTag && version >= kClosedVersion) {
            if (length != 0) return false;
            closed = true;
        } else if (t == kBankTag) {
            if (haveBank || length != kBankChunkSize) return false;
            parsed.bank.resize(kNumPrograms);
            std::memcpy(parsed.bank.data(), body, kBankChunkSize);
            haveBank = true;
        } else if (t == kProgramTag) {
            if (haveProgram || length != 4) return false;
            parsed.program = static_cast<std::int32_t>(get32(body));
            // A stored value above 0x7FFFFFFF turns negative in the cast, hence the test at both
            // ends; program indexes arrays of kNumPrograms entries elsewhere.
            if (parsed.program < 0 || parsed.program >= kNumPrograms) return false;
            haveProgram = true;
        } else if (t == kTuningTag || t == kMappingTag) {
            // The lower bound comes first, as length - 4 would wrap for a shorter section. A
            // length of exactly 4 is accepted and gives an empty file.
            if (length < 4 || length - 4 > kMaxTuningBytes) return false;
            const std::uint32_t program = get32(body);
            if (program >= static_cast<std::uint32_t>(kNumPrograms)) return false;
            // Scale and mapping are tracked apart, so a program may have one of each, but a second
            // of the same role refuses the whole state.
            bool& seen = t == kTuningTag ? tuned[program] : mapped[program];
            if (seen) return false;
            seen = true;
            const auto* bytes = reinterpret_cast<const char*>(body + 4);
            parsed.tunings.push_back({static_cast<int>(program),
                                      {bytes, bytes + (length - 4)},
                                      t == kTuningTag ? tuning_files::TuningRole::kMap
                                                      : tuning_files::TuningRole::kMapping});
        } else if (t == kControllerTag) {
            // An accepted section leaves 128 entries, so a table that is not empty also serves as
            // the mark for a duplicate.
            if (!parsed.controllers.empty() || length != kNumControllers) return false;
            parsed.controllers.assign(body, body + kNumControllers);
        }
        // Any other tag is a later release's section: skipped.
    }
    // Sections may come in any order before the closing one, so the required two can only be
    // checked after the loop.
    if (!haveBank || !haveProgram) return false;
    if (version >= kClosedVersion && !closed) return false;
    *state = std::move(parsed);
    return true;
}

// Passes on the same limit read() enforces, since one longer file would make read() refuse the
// entire state.
std::vector<TuningContents> readTuningMaps(const ProgramRecord* bank) {
    return tuning_files::readTuningMaps(bank, kMaxTuningBytes);
}

void placeMissingMaps(State& state) {
    // read() takes one file per program and role at the most.
    tuning_files::placeMissingMaps(
        state.bank.data(),
        [](const std::string& path, const void* data, std::size_t size) {
            return tuning_files::storeCopy({}, path, data, size);
        },
        [&state](int program, tuning_files::TuningRole role, const void** data, std::size_t* size) {
            // Hands out pointers into state.tunings without copying, so that vector must not
            // change while they are in use. False means the state holds no contents for this
            // program and role.
            for (const TuningContents& t : state.tunings) {
                if (t.program != program || t.role != role) continue;
                *data = t.bytes.data();
                *size = t.bytes.size();
                return true;
            }
            return false;
        });
}

}  // namespace korvelin::state_container
