// Key events as the host hands them to the editor (effEditKeyDown, effEditKeyUp):
// a character, a virtual key number and modifier bits.
#pragma once

namespace vstgui {

struct VstKeyCode {
    long character = 0;
    unsigned char virt = 0;      // one of VirtualKey, 0 for a plain character
    unsigned char modifier = 0;  // ModifierKey bits
};

// The virtual key numbers of the VST 2 interface (those this toolkit reacts to).
enum VirtualKey : unsigned char {
    VKEY_BACK = 1,
    VKEY_TAB = 2,
    VKEY_RETURN = 4,
    VKEY_ESCAPE = 6,
    VKEY_SPACE = 7,
    VKEY_END = 9,
    VKEY_HOME = 10,
    VKEY_LEFT = 11,
    VKEY_UP = 12,
    VKEY_RIGHT = 13,
    VKEY_DOWN = 14,
    VKEY_PAGEUP = 15,
    VKEY_PAGEDOWN = 16,
    VKEY_ENTER = 19,
};

enum ModifierKey : unsigned char {
    MODIFIER_SHIFT = 1,
    MODIFIER_ALTERNATE = 2,
    MODIFIER_COMMAND = 4,
    MODIFIER_CONTROL = 8,
};

}  // namespace vstgui
