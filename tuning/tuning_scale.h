// The frequency of each of the 128 MIDI notes, held as cents above a base
// frequency; starts in (and resets to) twelve-tone equal temperament.
#pragma once

#include <cstddef>
#include <string_view>

namespace korvelin {

class TuningScale {
public:
    static constexpr int kNoteCount = 128;
    static constexpr int kNameSize = 80;
    static constexpr int kErrorSize = 400;
    static constexpr double kStandardBase = 8.175798915643707;  // note 0 when note 69 is 440 Hz

    TuningScale();
    virtual ~TuningScale() = default;

    // Back to the standard state: cents 100 × n, the standard base, "standard", no error.
    void reset();

    // Frequency in Hz; notes outside 0..127 use 100 × note cents. Empties errorText.
    double noteFrequency(int note);

    // Fills the scale from a .tun file; false with errorText set on failure.
    bool readTunFile(const char* path);
    // The same from the bytes of a .tun file already in memory, named by its path.
    bool readTunText(const char* path, std::string_view bytes);

    // Fills the scale from a Scala scale (.scl) and keyboard mapping (.kbm). Either path may be
    // empty: a scale alone takes the linear mapping with degree 0 on note 60 at 261.626 Hz, a
    // mapping alone twelve equal steps. The name is the scale's, with " / " and the mapping's
    // when there is one. False with errorText set on failure; the scale is then standard,
    // under the pair's name.
    bool readScalaFiles(const char* scalePath, const char* mappingPath);

    // Every note's frequency in Hz, each a positive finite number; the name is set apart.
    void setNoteFrequencies(const double* frequency);
    void setName(const char* name);

    const char* name() const { return name_; }
    const char* errorText() const { return errorText_; }
    double baseFrequency() const { return baseFrequency_; }
    double cents(int note) const { return cents_[note]; }

private:
    double cents_[kNoteCount];
    double baseFrequency_;
    char name_[kNameSize];
    char errorText_[kErrorSize];
};

// What a file that a program's tuning field names is read as.
enum class TuningFileKind { kTun, kScalaScale, kKeyboardMapping };

// Whether the reader of that kind takes these bytes as a whole file: at most the readers'
// size limit (kTuningFileLimit), and contents it reads without refusal. Control side only.
bool readerTakes(TuningFileKind kind, const void* data, std::size_t size);

}  // namespace korvelin
