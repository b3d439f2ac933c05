// What the display tells about its pixels. User-interface thread.
#pragma once

namespace vstgui {

// The dots per inch the desktop asks programs to draw at: X11's Xft.dpi
// resource, or Windows' DPI for the window (parent may be null: the system's
// DPI then). 0 when the display does not say or cannot be reached.
double displayDpi(void* parent);

}  // namespace vstgui
