// The editor's colours.
#pragma once

#include "platform/vstgui/cgeometry.h"

namespace korvelin {

constexpr vstgui::CColor kPanelYellow{255, 230, 58, 0};
constexpr vstgui::CColor kPanelBrown{121, 67, 9, 0};
constexpr vstgui::CColor kHighlightYellow{255, 255, 96, 0};
// The band at the top of the window and the selected page tab.
constexpr vstgui::CColor kLightYellow{255, 240, 135, 0};

// A switched-off bar: three parts background to one part bar, rounded down.
constexpr vstgui::CColor dimColour(vstgui::CColor background, vstgui::CColor bar) {
    return {static_cast<unsigned char>((3 * background.red + bar.red) / 4),
            static_cast<unsigned char>((3 * background.green + bar.green) / 4),
            static_cast<unsigned char>((3 * background.blue + bar.blue) / 4), 0};
}

constexpr vstgui::CColor kDimBrown = dimColour(kPanelBrown, kPanelYellow);
static_assert(kDimBrown == vstgui::CColor{154, 107, 21, 0});

}  // namespace korvelin
