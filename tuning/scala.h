// Scala scales (.scl) and keyboard mappings (.kbm), read from their bytes in memory, and the
// frequencies they give the 128 MIDI notes. Pure code: no files, no locale, no globals.
// Control side only (the readers allocate).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvelin::scala {

constexpr int kNoteCount = 128;
// A scale or a mapping pattern longer than this is refused: no instrument needs more, and the
// cap keeps a hostile file from holding the reader.
constexpr int kMaxValues = 4096;
// Mapping entry of a key that plays nothing.
constexpr int kUnmapped = -2147483647 - 1;

// Degrees 1 to n of a scale in cents (degree 0, 1/1, is implicit); the last one is the period.
struct Scale {
    std::string description;
    std::vector<double> cents;
    int lastPitchLine = 0;  // line of the period (of the count when there are no pitches)
};

// The keyboard mapping's header and entries; size 0 is the linear mapping.
struct KeyboardMapping {
    int size = 0;
    int firstNote = 0;
    int lastNote = 127;
    int middleNote = 60;
    int referenceNote = 60;
    double referenceFrequency = 261.6255653005986;  // middle C when A is 440 Hz
    int octaveDegree = 0;                           // 0: the scale's size
    std::vector<int> entries;                       // degree per key of the pattern, or kUnmapped
};

// Twelve equal steps of 100 cents; what a mapping alone is read against.
Scale standardScale();
// Linear, degree 0 on note 60 at 261.6255653005986 Hz: what a scale alone is read with.
KeyboardMapping defaultMapping();

// Both: false with a message naming the line (counted from 1, every line end counts) on refusal.
bool parseScale(std::string_view text, Scale& scale, std::string& message);
bool parseKeyboardMapping(std::string_view text, KeyboardMapping& mapping, std::string& message);

struct NoteTable {
    double frequency[kNoteCount];
    // False for a key the mapping leaves unmapped; such a key takes the frequency of the next
    // lower mapped key (of the next higher one when none is lower).
    bool mapped[kNoteCount];
};

// The frequency of every note: keys outside the mapping's first..last range keep twelve-tone
// equal temperament. False with a message when the pair gives no playable tuning.
bool noteFrequencies(const Scale& scale, const KeyboardMapping& mapping, NoteTable& table,
                     std::string& message);

}  // namespace korvelin::scala
