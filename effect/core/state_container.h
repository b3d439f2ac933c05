// The versioned state container a format saves as one stream of bytes (CLAP):
// the whole bank, the current program and the contents of each tuning file the
// programs name (the paths stay in the program's record). Control side only.
//
// Layout, integers little-endian:
//   "KRVC"  u32 format version (2)
//   then sections, each  u32 tag  u32 length  length bytes:
//     "BANK"  the 32 program records, the bank chunk's bytes
//     "PROG"  i32 current program
//     "TUNE"  u32 program, then the bytes of the file that program's field
//             names first, a .tun map or a Scala scale (once per path, under
//             the first program naming it)
//     "TKBM"  u32 program, then the bytes of the keyboard mapping that
//             program's Scala field names (once per file, under the first
//             program naming it); a reader without it keeps the scale only
//     "MIDI"  128 bytes: per controller number the parameter its MIDI Learn
//             assigned, 0xFF for none (only when one is assigned; a reader
//             without it keeps no assignments)
//     "DONE"  empty, last: the state ends here. A stream cut anywhere, even
//             between two sections, lacks it and is refused whole.
// A reader takes every version up to its own; sections it does not know are
// skipped, so a later release adds sections without a new version. A new
// version is for changes a reader of this one could not skip. Version 1 had no
// closing section: its states load as they always did.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "effect/program_record.h"
#include "effect/tuning_files.h"

namespace korvelin::state_container {

constexpr std::uint32_t kFormatVersion = 2;
constexpr std::size_t kMaxTuningBytes = 1u << 20;
// Nothing longer is read: the bank and, per program, a map or scale and a
// mapping of the largest size.
constexpr std::size_t kMaxStateBytes =
    64 + kBankChunkSize + kNumPrograms * 2 * (kMaxTuningBytes + 16) + 8;

using TuningContents = tuning_files::TuningMapContents;

constexpr std::size_t kNumControllers = 128;

struct State {
    std::vector<ProgramRecord> bank;  // kNumPrograms records
    std::int32_t program = 0;
    std::vector<TuningContents> tunings;
    // Per controller the assigned parameter, -1 for none; empty: none assigned.
    std::vector<std::int8_t> controllers;
};

std::vector<std::uint8_t> write(const State& state);
// False, and *state untouched, for bytes that are not a whole state of a known version.
bool read(const std::uint8_t* data, std::size_t size, State* state);

// The bank's tuning files read from disk, once per file: what write() carries.
std::vector<TuningContents> readTuningMaps(const ProgramRecord* bank);
// Points each program whose tuning files are not readable at copies written from the
// saved contents.
void placeMissingMaps(State& state);

}  // namespace korvelin::state_container
