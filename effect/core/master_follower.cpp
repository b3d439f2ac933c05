// The MTS-ESP follower: while this instance follows a connected master, the
// keys take the master's tuning from block to block.
#include "effect/core/plugin_identity.h"
#include "effect/core/resonator_core.h"
#include "tuning/key_frequency.h"

namespace korvelin {

void ResonatorCore::followMaster(bool took) noexcept {
    // Without the library this is the whole cost.
    if (!master_.available()) return;
    const EngineSettings& taken = engine_.settings();
    if (took) {
        for (int k = 0; k < kNumKeys; ++k) {
            programTap_[k] = taken.comb[k];
            programLength_[k] = taken.keys[k].slot[kSlotDelayLength];
        }
    }
    if (toAudioFollowMaster_.load(std::memory_order_relaxed) && master_.hasMaster()) {
        // Each note is read once per block. The master may be half way through writing its
        // table: a value that is no frequency keeps the key where it was, and the rest is
        // held to what the comb can ring at, as a tuning file's is.
        const double rate = static_cast<double>(audioSampleRate_);
        for (int k = 0; k < kNumKeys; ++k) {
            double f = master_.frequency(noteOfKey(k));
            if (!(f > 0.0 && f <= 1.0e300)) f = masterFrequency_[k];
            if (f == 0.0) continue;
            f = playableKeyFrequency(f, rate);
            if (onMaster_ && !took && f == masterFrequency_[k]) continue;
            masterFrequency_[k] = f;
            const float length = static_cast<float>(rate / f);
            engine_.retuneKey(k, lagrangeTap(length, kRingSize), length);
        }
        onMaster_ = true;
    } else if (onMaster_) {
        for (int k = 0; k < kNumKeys; ++k) {
            engine_.retuneKey(k, programTap_[k], programLength_[k]);
            masterFrequency_[k] = 0.0;
        }
        onMaster_ = false;
    }
}

bool ResonatorCore::masterAvailable() { return master_.available(); }

bool ResonatorCore::followingMaster() {
    return toAudioFollowMaster_.load(std::memory_order_relaxed) && master_.hasMaster();
}

bool ResonatorCore::followsMaster() { return toAudioFollowMaster_.load(std::memory_order_relaxed); }

void ResonatorCore::setFollowsMaster(bool follow) {
    toAudioFollowMaster_.store(follow, std::memory_order_relaxed);
}

void ResonatorCore::masterScaleName(char* out, std::size_t size) {
    if (size == 0) return;
    out[0] = '\0';
    if (master_.hasMaster()) master_.scaleName(out, size);
}

}  // namespace korvelin
