/*
 * Clears the whole record, lays the parameter and page defaults over the zeros and tunes each key
 * from a standard scale.
 */
#include "effect/program_record.h"

#include <cstring>

#include "effect/parameters.h"
#include "tuning/tuning_scale.h"

namespace korvelin {

void makeDefaultProgram(ProgramRecord& record) {
    std::memset(&record, 0, sizeof record);
    for (const GlobalParameter& p : kGlobalParameters) {
        if (p.hasDefault) record.globals[p.index] = p.defaultValue;
    }

    TuningScale standard;
    for (int k = 0; k < kNumKeys; ++k) {
        const double f = standard.noteFrequency(noteOfKey(k));
        float* s = record.keys[k].slot;
        for (const KeyPage& page : kKeyPages) {
            if (page.defaultFor != nullptr) s[page.slot] = page.defaultFor(k);
        }
        // Written after the page defaults, so the scale's values win in these two slots.
        s[kSlotPitch] = pitchValue(f);
        s[kSlotDelayLength] = static_cast<float>(44100.0 / f);
    }
    // Copies no terminator; the cleared bytes behind it end the name.
    std::memcpy(record.programName, "Init", 4);
}

}  // namespace korvelin
