#include "tuning/tuning_scale.h"

namespace korvelin {

// The .tun reader comes with tuning maps; until then every file is refused.
bool TuningScale::readTunFile(const char*) {
    reset();
    return false;
}

}  // namespace korvelin
