/*
 * Turns .fxp and .fxb bytes into a PresetFile and back. Reading narrows a bounds-checked view to
 * the size the container header claims, picks the layout from the type code at offset 8, then
 * reads either a chunk or parameter records. A bank of parameters is a run of complete program
 * containers, so the same record parser and record builder serve single programs and banks.
 * Writing goes the other way: a buffer reaches its full size first, and its header is filled in
 * afterwards. No state is kept between calls.
 */
#include "host/render/preset_file.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "host/render/file_bytes.h"
#include "host/text.h"
#include "platform/vst2/vst2_abi.h"

namespace korvelin::render {

namespace {

using host::fourCharacters;
using vst2::fourCC;

constexpr std::int32_t kChunkMagic = fourCC('C', 'c', 'n', 'K');
constexpr std::int32_t kProgramParametersMagic = fourCC('F', 'x', 'C', 'k');
constexpr std::int32_t kProgramChunkMagic = fourCC('F', 'P', 'C', 'h');
constexpr std::int32_t kBankProgramsMagic = fourCC('F', 'x', 'B', 'k');
constexpr std::int32_t kBankChunkMagic = fourCC('F', 'B', 'C', 'h');

// Field offsets shared by both containers.
constexpr std::size_t kByteSizeAt = 4;
constexpr std::size_t kFxMagicAt = 8;
constexpr std::size_t kVersionAt = 12;
constexpr std::size_t kFxIdAt = 16;
constexpr std::size_t kFxVersionAt = 20;
constexpr std::size_t kCountAt = 24;  // numParams or numPrograms

// In a program the name fills bytes 28 to 55, up to the header's end at 56. In a bank the same
// offset 28 holds the current program instead, so the type code must be known before anything
// there is read.
constexpr std::size_t kProgramNameAt = 28;
constexpr std::size_t kProgramNameSize = 28;
constexpr std::size_t kProgramHeaderSize = 56;
constexpr std::size_t kCurrentProgramAt = 28;
constexpr std::size_t kBankHeaderSize =
    156;  // version 2 has 4 bytes of currentProgram + 124 of future

// Big-endian, with no bounds check: the caller must have made sure of four bytes. Each byte is
// widened to unsigned before its shift, since a byte of 0x80 or more shifted by 24 would not fit a
// signed int. Bytes 00 00 01 02 give 258.
std::int32_t readInt(const std::uint8_t* p) {
    return static_cast<std::int32_t>(
        (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
        (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]));
}

// Overwrites four bytes in place and never grows the vector, so it must already reach at + 4.
void putInt(std::vector<std::uint8_t>& out, std::size_t at, std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    out[at] = static_cast<std::uint8_t>(v >> 24);
    out[at + 1] = static_cast<std::uint8_t>(v >> 16);
    out[at + 2] = static_cast<std::uint8_t>(v >> 8);
    out[at + 3] = static_cast<std::uint8_t>(v);
}

// The pattern may use only %lld, as both values arrive as long long whatever the caller passes. A
// pattern with one number simply ignores b. Text beyond 159 characters is cut.
std::string sizeText(const char* pattern, long long a, long long b = 0) {
    char text[160];
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}

// A view of bytes [0, limit) of the data, in which every read is checked.
struct Region {
    // Borrowed, not owned: the bytes must outlive every Region made over them.
    const std::uint8_t* data;
    std::size_t limit;
    bool fits(std::size_t offset, std::size_t count) const {
        // Subtracts rather than adding offset and count, so a huge count cannot wrap around and
        // pass. With limit 100 and offset 60, a count of 40 fits and 41 does not; offset 101 fails
        // before the subtraction could underflow.
        return offset <= limit && count <= limit - offset;
    }
};

// Checks the 'CcnK' container at the start of `region` and narrows the region
// to the size its header gives.
bool openContainer(Region* region, std::string* error) {
    // Twelve bytes are required up front so that callers can read the type code at offset 8
    // straight after success, even if a tiny byteSize then narrows the region to less than 12.
    if (!region->fits(0, kFxMagicAt + 4) || readInt(region->data) != kChunkMagic) {
        *error = "not a preset file (no CcnK header)";
        return false;
    }
    const std::int32_t byteSize = readInt(region->data + kByteSizeAt);
    // A negative size is refused before the cast, which would turn it into an enormous unsigned
    // one. The size does not count the first 8 bytes (magic and the size itself), hence the offset
    // of 8 here and the 8 added back below.
    if (byteSize < 0 || !region->fits(8, static_cast<std::size_t>(byteSize))) {
        *error = sizeText("the header claims %lld bytes but only %lld follow it", byteSize,
                          static_cast<long long>(region->limit) - 8);
        return false;
    }
    region->limit = 8 + static_cast<std::size_t>(byteSize);
    return true;
}

// Needs the whole 28-byte field to be readable. Stops at the first zero, or at 28 for a name that
// fills the field without a terminator.
std::string nameAt(const std::uint8_t* p) {
    std::size_t length = 0;
    while (length < kProgramNameSize && p[length] != 0) ++length;
    return std::string(reinterpret_cast<const char*>(p), length);
}

// A parameter program record ('FxCk') at the start of `region`.
bool parseProgramRecord(Region region, PresetProgram* program, std::int32_t* fxId,
                        std::size_t* recordSize, std::string* error) {
    // The region is passed by value, so narrowing it to this record leaves the caller's view of
    // the bank as it was.
    if (!openContainer(&region, error)) return false;
    if (readInt(region.data + kFxMagicAt) != kProgramParametersMagic) {
        *error = "a bank record is not a parameter program (FxCk)";
        return false;
    }
    if (!region.fits(0, kProgramHeaderSize)) {
        *error = "a program record is shorter than its header";
        return false;
    }
    *fxId = readInt(region.data + kFxIdAt);
    const std::int32_t count = readInt(region.data + kCountAt);
    // Tests that the parameters fit, not that they fill the record: 3 parameters need 56 + 12 = 68
    // bytes, and a longer record is accepted with its rest ignored.
    if (count < 0 || !region.fits(kProgramHeaderSize, 4 * static_cast<std::size_t>(count))) {
        *error = sizeText("a program record of %lld parameters does not fit its %lld bytes", count,
                          static_cast<long long>(region.limit));
        return false;
    }
    program->name = nameAt(region.data + kProgramNameAt);
    program->parameters.resize(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        // The stored integer is the float's bit pattern, not a number to convert: 0x3F800000
        // becomes 1.0.
        const auto bits = static_cast<std::uint32_t>(
            readInt(region.data + kProgramHeaderSize + 4 * static_cast<std::size_t>(i)));
        program->parameters[static_cast<std::size_t>(i)] = std::bit_cast<float>(bits);
    }
    *recordSize = region.limit;
    return true;
}

// Reads a four-byte size at `at` and copies the bytes after it. Size 0 succeeds with an empty
// chunk, and bytes left over behind the chunk are ignored.
bool parseChunk(Region region, std::size_t at, std::vector<std::uint8_t>* chunk,
                std::string* error) {
    if (!region.fits(at, 4)) {
        *error = "the file ends before the chunk size";
        return false;
    }
    const std::int32_t size = readInt(region.data + at);
    if (size < 0 || !region.fits(at + 4, static_cast<std::size_t>(size))) {
        *error = sizeText("the chunk claims %lld bytes but only %lld follow it", size,
                          static_cast<long long>(region.limit) - static_cast<long long>(at + 4));
        return false;
    }
    chunk->assign(region.data + at + 4, region.data + at + 4 + size);
    return true;
}

// Copies at most 27 bytes and writes no terminator: the buffer must be zero-filled beforehand,
// which leaves the 28th byte zero. A 40-byte name keeps its first 27.
void putName(std::vector<std::uint8_t>& out, std::size_t at, const std::string& name) {
    const std::size_t length =
        name.size() < kProgramNameSize - 1 ? name.size() : kProgramNameSize - 1;
    for (std::size_t i = 0; i < length; ++i) out[at + i] = static_cast<std::uint8_t>(name[i]);
}

void putHeader(std::vector<std::uint8_t>& out, std::int32_t magic, std::int32_t version,
               std::int32_t fxId, std::int32_t fxVersion, std::int32_t count) {
    putInt(out, 0, kChunkMagic);
    // Derived from the buffer's present length, so putHeader must come after the body is in place.
    // A program of 2 parameters is 56 + 8 = 64 bytes and stores 56.
    putInt(out, kByteSizeAt, static_cast<std::int32_t>(out.size() - 8));
    putInt(out, kFxMagicAt, magic);
    putInt(out, kVersionAt, version);
    putInt(out, kFxIdAt, fxId);
    putInt(out, kFxVersionAt, fxVersion);
    putInt(out, kCountAt, count);
}

std::vector<std::uint8_t> programRecord(const PresetProgram& program, std::int32_t fxId,
                                        std::int32_t fxVersion) {
    std::vector<std::uint8_t> out(kProgramHeaderSize + 4 * program.parameters.size(), 0);
    putHeader(out, kProgramParametersMagic, 1, fxId, fxVersion,
              static_cast<std::int32_t>(program.parameters.size()));
    putName(out, kProgramNameAt, program.name);
    for (std::size_t i = 0; i < program.parameters.size(); ++i) {
        putInt(out, kProgramHeaderSize + 4 * i,
               static_cast<std::int32_t>(std::bit_cast<std::uint32_t>(program.parameters[i])));
    }
    return out;
}

}  // namespace

bool isBank(PresetKind kind) {
    return kind == PresetKind::kBankPrograms || kind == PresetKind::kBankChunk;
}

// Clears *preset before reading, so nothing of an earlier file remains. After a false result it
// may hold some fields already, so use it only on true.
bool parsePreset(const std::vector<std::uint8_t>& bytes, PresetFile* preset, std::string* error) {
    *preset = PresetFile{};
    Region region{bytes.data(), bytes.size()};
    if (!openContainer(&region, error)) return false;
    const std::int32_t magic = readInt(region.data + kFxMagicAt);
    if (magic == kProgramParametersMagic || magic == kProgramChunkMagic) {
        // This check, or the bank's below, covers the ID, version and count fields read right
        // after it.
        if (!region.fits(0, kProgramHeaderSize)) {
            *error = "the program header is cut short";
            return false;
        }
    } else if (magic == kBankProgramsMagic || magic == kBankChunkMagic) {
        if (!region.fits(0, kBankHeaderSize)) {
            *error = "the bank header is cut short";
            return false;
        }
    } else {
        *error = "unknown preset type '" + fourCharacters(magic) +
                 "' (expected FxCk, FPCh, FxBk or FBCh)";
        return false;
    }
    preset->fxId = readInt(region.data + kFxIdAt);
    preset->fxVersion = readInt(region.data + kFxVersionAt);
    const std::int32_t count = readInt(region.data + kCountAt);

    if (magic == kProgramParametersMagic) {
        preset->kind = PresetKind::kProgramParameters;
        PresetProgram program;
        std::int32_t fxId = 0;
        std::size_t recordSize = 0;
        // Starts again from the full bytes because parseProgramRecord opens the container itself.
        // It also refuses a negative count, so the count stored next equals the number of
        // parameters read.
        if (!parseProgramRecord(Region{bytes.data(), bytes.size()}, &program, &fxId, &recordSize,
                                error)) {
            return false;
        }
        preset->numParams = count;
        preset->programs.push_back(std::move(program));
        return true;
    }
    if (magic == kProgramChunkMagic) {
        preset->kind = PresetKind::kProgramChunk;
        preset->numParams = count;
        preset->programs.push_back(PresetProgram{nameAt(region.data + kProgramNameAt), {}});
        return parseChunk(region, kProgramHeaderSize, &preset->chunk, error);
    }

    // Banks.
    preset->bankVersion = readInt(region.data + kVersionAt);
    if (preset->bankVersion < 1) {
        *error = sizeText("bank version %lld", preset->bankVersion);
        return false;
    }
    preset->currentProgram =
        preset->bankVersion >= 2 ? readInt(region.data + kCurrentProgramAt) : -1;
    if (count < 0) {
        *error = sizeText("a bank of %lld programs", count);
        return false;
    }
    preset->numPrograms = count;
    if (magic == kBankChunkMagic) {
        preset->kind = PresetKind::kBankChunk;
        return parseChunk(region, kBankHeaderSize, &preset->chunk, error);
    }
    preset->kind = PresetKind::kBankPrograms;
    std::size_t at = kBankHeaderSize;
    for (std::int32_t p = 0; p < count; ++p) {
        // Separates a bank that runs out of records from one with a damaged record. With a count
        // of 3 but two 64-byte records, `at` goes 156, 220, 284; nothing is left at 284, so the
        // error says 3 declared, 2 held.
        if (!region.fits(at, 8)) {
            *error = sizeText("the bank declares %lld programs but holds %lld", count, p);
            return false;
        }
        PresetProgram program;
        std::int32_t fxId = 0;
        std::size_t recordSize = 0;
        std::string why;
        // The view ends where the bank's container ends, so a record cannot claim bytes beyond it.
        if (!parseProgramRecord(Region{region.data + at, region.limit - at}, &program, &fxId,
                                &recordSize, &why)) {
            *error = sizeText("program %lld of the bank: ", p) + why;
            return false;
        }
        if (fxId != preset->fxId) {
            *error = sizeText("program %lld of the bank is for another plug-in ('", p) +
                     fourCharacters(fxId) + "')";
            return false;
        }
        // Program 0 sets the parameter count that the later ones must match.
        if (!preset->programs.empty() &&
            program.parameters.size() != preset->programs.front().parameters.size()) {
            *error = sizeText("program %lld of the bank has %lld parameters, unlike program 0", p,
                              static_cast<long long>(program.parameters.size()));
            return false;
        }
        preset->programs.push_back(std::move(program));
        // Steps by the record's own container size, not by its parameter count, so extra bytes
        // inside a record do not shift the next one.
        at += recordSize;
    }
    return true;
}

bool readPresetFile(const std::string& path, PresetFile* preset, std::string* error) {
    std::vector<std::uint8_t> bytes;
    // Parsing starts only if the read succeeded; otherwise *preset stays untouched and the error
    // is the reader's.
    return readFileBytes(path, kPresetFileLimit, &bytes, error) &&
           parsePreset(bytes, preset, error);
}

std::vector<std::uint8_t> serializePreset(const PresetFile& preset) {
    const PresetProgram empty;
    // With no programs, a program file still gets written, with an empty name and no parameters.
    const PresetProgram& first = preset.programs.empty() ? empty : preset.programs.front();
    switch (preset.kind) {
        case PresetKind::kProgramParameters:
            return programRecord(first, preset.fxId, preset.fxVersion);
        case PresetKind::kProgramChunk: {
            // Header, four-byte chunk size, chunk: 100 bytes of chunk make a 160-byte file whose
            // header says 152.
            std::vector<std::uint8_t> out(kProgramHeaderSize + 4 + preset.chunk.size(), 0);
            putHeader(out, kProgramChunkMagic, 1, preset.fxId, preset.fxVersion, preset.numParams);
            putName(out, kProgramNameAt, first.name);
            putInt(out, kProgramHeaderSize, static_cast<std::int32_t>(preset.chunk.size()));
            std::copy(preset.chunk.begin(), preset.chunk.end(),
                      out.begin() + static_cast<std::ptrdiff_t>(kProgramHeaderSize + 4));
            return out;
        }
        case PresetKind::kBankChunk:
        case PresetKind::kBankPrograms:
            break;
    }
    const bool chunked = preset.kind == PresetKind::kBankChunk;
    // A parameter bank counts the records really present and ignores numPrograms; a chunk is
    // opaque here, so its bank has to rely on that field.
    const std::int32_t count =
        chunked ? preset.numPrograms : static_cast<std::int32_t>(preset.programs.size());
    std::vector<std::uint8_t> body;
    if (chunked) {
        body.assign(4, 0);
        putInt(body, 0, static_cast<std::int32_t>(preset.chunk.size()));
        body.insert(body.end(), preset.chunk.begin(), preset.chunk.end());
    } else {
        for (const PresetProgram& program : preset.programs) {
            const std::vector<std::uint8_t> record =
                programRecord(program, preset.fxId, preset.fxVersion);
            body.insert(body.end(), record.begin(), record.end());
        }
    }
    std::vector<std::uint8_t> out(kBankHeaderSize, 0);
    out.insert(out.end(), body.begin(), body.end());
    // Anything below 2 is written as version 1, whose current-program bytes stay zero; higher
    // versions are kept as they are.
    const std::int32_t version = preset.bankVersion >= 2 ? preset.bankVersion : 1;
    putHeader(out, chunked ? kBankChunkMagic : kBankProgramsMagic, version, preset.fxId,
              preset.fxVersion, count);
    if (version >= 2) putInt(out, kCurrentProgramAt, preset.currentProgram);
    return out;
}

}  // namespace korvelin::render
