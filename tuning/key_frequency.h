// The range of frequencies a key's comb rings at. Every tuning source (a .tun map, a Scala
// scale and mapping, an MTS-ESP master, a key's pitch bar) and every sample rate pass through
// playableKeyFrequency() before a frequency becomes a delay, so that no map, however wild,
// gives a comb the engine cannot follow. Pure and allocation-free: any thread, the audio
// thread included.
#pragma once

namespace korvelin {

// The shortest comb delay, in samples: the read's four taps then all lie at or behind the
// last sample written (at two samples the youngest tap has weight zero). Half the rate, the
// highest frequency a sampled signal holds, has exactly this period.
constexpr double kShortestCombDelay = 2.0;
// Below this a key rings at its ring's longest delay anyway; held here so that a delay in
// samples never overflows, whatever the rate.
constexpr double kLowestKeyFrequency = 1.0;

// The frequency a key asked to ring at `hz` plays at `sampleRate`: held between
// kLowestKeyFrequency and sampleRate / kShortestCombDelay. `hz` is a positive number (each
// source decides what a value that is none means); a NaN gives the lowest frequency.
inline double playableKeyFrequency(double hz, double sampleRate) noexcept {
    const double highest = sampleRate / kShortestCombDelay;
    if (!(hz >= kLowestKeyFrequency)) return kLowestKeyFrequency;
    return hz > highest ? highest : hz;
}

}  // namespace korvelin
