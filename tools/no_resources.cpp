// An empty resource table, for the program that makes the bitmaps.
#include "platform/vstgui/resources.h"

namespace vstgui {

ResourceData findEmbeddedResource(int /*id*/) { return {}; }

}  // namespace vstgui
