/*
 * Builds a tempo map from the command line's settings and, if there is one, a MIDI file, and
 * parses the meter option. Settings enter the lists first and the file's changes after them; the
 * map lets the later of two changes at one place win, so a time signature at tick 0 replaces the
 * given meter.
 */
#include "host/render/transport.h"

#include <cstdlib>
#include <vector>

namespace korvelin::render {

namespace {

// A MIDI tempo of 500000 microseconds a quarter gives 60000000 / 500000 = 120.
constexpr double kMicrosPerMinute = 60.0e6;

}  // namespace

host::TempoMap renderTempoMap(const MidiFile* file, const TimeSettings& settings) {
    std::vector<host::TempoPoint> tempos;
    std::vector<host::MeterPoint> meters;
    if (settings.tempo > 0.0) tempos.push_back({0.0, settings.tempo});
    if (settings.meterNumerator > 0) {
        meters.push_back({0.0, settings.meterNumerator, settings.meterDenominator});
    }
    if (file == nullptr) return host::TempoMap(tempos, meters);

    if (file->framesPerSecond == 0) {
        // Held as a double so the divisions below keep fractions: tick 720 at 480 ticks a quarter
        // is 1.5.
        const double ticksPerQuarter = file->ticksPerQuarter;
        for (const TempoChange& change : file->tempos) {
            tempos.push_back({change.tick / ticksPerQuarter,
                              kMicrosPerMinute / static_cast<double>(change.microsPerQuarter)});
        }
        for (const MeterChange& change : file->meters) {
            meters.push_back({change.tick / ticksPerQuarter, change.numerator, change.denominator});
        }
        return host::TempoMap(tempos, meters);
    }

    // Time-code ticks are fractions of a second; 29 stands for 30 drop-frame.
    const host::TempoMap steady(tempos, {});
    const double framesPerSecond =
        file->framesPerSecond == 29 ? 30000.0 / 1001.0 : file->framesPerSecond;
    // At 25 frames of 40 ticks there are 1000 ticks a second, so tick 2000 is at 2 s, which is
    // quarter 4 at tempo 120.
    const double ticksPerSecond = framesPerSecond * file->ticksPerFrame;
    for (const MeterChange& change : file->meters) {
        meters.push_back({steady.quarterAtSecond(change.tick / ticksPerSecond), change.numerator,
                          change.denominator});
    }
    return host::TempoMap(tempos, meters);
}

bool parseMeter(const std::string& text, int* numerator, int* denominator) {
    const std::size_t slash = text.find('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 == text.size()) return false;
    const std::string top = text.substr(0, slash);
    const std::string bottom = text.substr(slash + 1);
    for (const std::string& part : {top, bottom}) {
        // Two digits at most keep atoi in range and rule out signs; a second slash, as in "3/4/4",
        // fails here too.
        if (part.size() > 2 || part.find_first_not_of("0123456789") != std::string::npos)
            return false;
    }
    const int n = std::atoi(top.c_str());
    const int d = std::atoi(bottom.c_str());
    // A power of two has a single bit set: 8 & 7 is 0, but 6 & 5 is 4.
    if (n < 1 || d < 1 || d > 64 || (d & (d - 1)) != 0) return false;
    *numerator = n;
    *denominator = d;
    return true;
}

}  // namespace korvelin::render
